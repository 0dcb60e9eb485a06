#include <cstdio>

int main() {
  std::puts("grammar " GRAMMAR_VERSION);
  return 0;
}
