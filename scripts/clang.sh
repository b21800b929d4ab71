#!/usr/bin/env bash
# Prints the path of a clang++ that can build Quenvale with libFuzzer (it needs std::source_location:
# clang 16 here), or nothing when there is none.
for cxx in clang++-16 clang++; do
  if command -v "$cxx" >/dev/null &&
     echo '#include <source_location>
           int main() { return std::source_location::current().line() > 0 ? 0 : 1; }' |
       "$cxx" -std=c++20 -fsanitize=fuzzer-no-link -x c++ -c -o /dev/null - 2>/dev/null; then
    command -v "$cxx"
    exit 0
  fi
done
