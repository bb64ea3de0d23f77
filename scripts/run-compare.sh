# Sourced by the checks of installed, packaged and cross-built programs:
# run a program on given inputs in a scratch directory and compare two such
# runs file by file.

# run_case DIR INPUTS CMD...: copies the files and directories named in
# INPUTS (space-separated) into DIR/work, runs CMD there and keeps its
# standard output, standard error and exit status beside DIR/work.
run_case() {
  local dir=$1 inputs=$2
  shift 2
  mkdir -p "$dir/work"
  local f
  for f in $inputs; do cp -r "$f" "$dir/work/"; done
  local status=0
  (cd "$dir/work" && "$@" >"$dir/stdout" 2>"$dir/stderr" </dev/null) || status=$?
  echo "$status" >"$dir/status"
}

# same_runs NAME DIR_A DIR_B: the two runs agree in output, status and
# every file they left; prints the difference otherwise and fails.
same_runs() {
  if diff -r "$2" "$3" >"$2.diff" 2>&1; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    head -c 4000 "$2.diff"
    return 1
  fi
}
