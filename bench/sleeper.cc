// The program the scale benchmark keeps running, a thousand copies at once.
// It sleeps until it is killed: the test program of the end-to-end tests
// wakes ten times a second to look for its stop file, which across a
// thousand copies is ten thousand wake-ups a second of load that no
// watchdog causes, and which then decides how fast any of them can work.
#include <unistd.h>

int main() {
  for (;;) pause();
}
