// The kernel's termios2 interface, which takes a speed as a number rather
// than one of the B-constants. Its header clashes with <termios.h>, hence
// this file of its own.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdint>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace brelmor::client::acquisition {

bool set_any_baud_rate(int fd, uint32_t baud_rate) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~CBAUD;
  tio.c_cflag |= BOTHER;
  tio.c_ispeed = baud_rate;
  tio.c_ospeed = baud_rate;
  tio.c_cflag &= ~(CBAUD << IBSHIFT);
  tio.c_cflag |= BOTHER << IBSHIFT;
  return ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace brelmor::client::acquisition
