// The listing of spritedump's options, as the program prints it after its
// introduction and after a refused option: written out here, not taken from
// the option table, so that any change to a name, a default or a text fails.
#pragma once

namespace expected {

inline constexpr char kListing[] =
    "  -count int\n"
    "    \t帧数量，默认为全部\n"
    "  -format string\n"
    "    \t导出的图片格式，支持png、jpg、bmp (default \"png\")\n"
    "  -framesize string\n"
    "    \torigin=每帧按原始大小导出，auto=结合偏移计算帧序列的统一大小 (default \"origin\")\n"
    "  -gif string\n"
    "    \t将帧序列生成gif，指定保存路径\n"
    "  -gifrate int\n"
    "    \t生成的gif帧间隔，单位毫秒 (default 100)\n"
    "  -naming string\n"
    "    \t指定帧序列的命名规则，导出图片会自动命名：参数格式为\"<帧动作名>:<方向数量>:<每个方向的帧数>\"\n"
    "  -offset int\n"
    "    \t起始帧，默认为从头开始\n"
    "  -output string\n"
    "    \t指定导出的目标目录 (default \"output\")\n"
    "  -version\n"
    "    \t版本信息\n";

}  // namespace expected
