# Writes a C++ file holding the bytes of the boot page and the 32x32 icon.
function(byte_array var file)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" body "${body}")
  file(SIZE ${file} size)
  set(${var} "constexpr unsigned char ${var}_bytes[${size}] = {\n${body}};\n" PARENT_SCOPE)
endfunction()
byte_array(boot_page "${BOOT_PAGE}")
byte_array(icon_32 "${ICON_32}")
file(WRITE ${OUT} "// Generated from ui/index.html and icons/32x32.png; do not edit.
#include <string_view>

#include \"shell_config.h\"

namespace brelmor::shell {
namespace {
${boot_page}${icon_32}}  // namespace

std::string_view boot_page() {
  return {reinterpret_cast<const char*>(boot_page_bytes), sizeof boot_page_bytes};
}
std::string_view icon_32_png() {
  return {reinterpret_cast<const char*>(icon_32_bytes), sizeof icon_32_bytes};
}

}  // namespace brelmor::shell
")
