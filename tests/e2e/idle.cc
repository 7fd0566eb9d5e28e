// A program to supervise in the end-to-end tests: it does nothing until it is
// killed.
#include <unistd.h>

int main() {
  for (;;) pause();
}
