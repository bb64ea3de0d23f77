# Renders every frame of every animation of res://sheet.tres with an
# AnimatedSprite left as it comes (centered, no offset) at the middle of a
# transparent viewport, into res://out/ANIMATION_FRAME.png, and writes what
# the resource holds (animations, their frame counts, speeds and looping) to
# res://out/report.json. Run as: godot3 --path DIR -s render.gd
extends SceneTree

var viewport
var sprite
var jobs = []
var step = 0
var wait = 0

func _init():
	var job = parse_json(_read("res://job.json"))
	var frames = load("res://sheet.tres")
	viewport = Viewport.new()
	viewport.size = Vector2(job.size, job.size)
	viewport.transparent_bg = true
	viewport.render_target_update_mode = Viewport.UPDATE_ALWAYS
	viewport.usage = Viewport.USAGE_2D
	viewport.render_target_v_flip = true
	get_root().add_child(viewport)
	sprite = AnimatedSprite.new()
	sprite.frames = frames
	sprite.position = Vector2(job.size / 2, job.size / 2)
	viewport.add_child(sprite)
	var report = {}
	for name in frames.get_animation_names():
		report[name] = {"frames": frames.get_frame_count(name), "speed": frames.get_animation_speed(name),
						"loop": frames.get_animation_loop(name)}
		for i in range(frames.get_frame_count(name)):
			jobs.append([name, i])
	Directory.new().make_dir("res://out")
	var f = File.new()
	f.open("res://out/report.json", File.WRITE)
	f.store_string(to_json(report))
	f.close()

func _read(path):
	var f = File.new()
	f.open(path, File.READ)
	var text = f.get_as_text()
	f.close()
	return text

# A frame is set, drawn over the next idle steps, then read back.
func _idle(_delta):
	if step >= jobs.size():
		quit()
		return false
	if wait == 0:
		sprite.animation = jobs[step][0]
		sprite.frame = jobs[step][1]
		sprite.playing = false
	wait += 1
	if wait < 3:
		return false
	var image = viewport.get_texture().get_data()
	image.save_png("res://out/%s_%d.png" % [jobs[step][0], jobs[step][1]])
	step += 1
	wait = 0
	return false
