# Shared by the program test scripts: counted checks and the closing summary. Sourced, not run.
passed=0
failed=0
check() {
  if [ "$2" = "$3" ]; then passed=$((passed + 1)); else echo "FAIL: $1: expected '$3', got '$2'"; failed=$((failed + 1)); fi
}
contains() {
  case "$2" in *"$3"*) passed=$((passed + 1)) ;; *) echo "FAIL: $1: '$2' lacks '$3'"; failed=$((failed + 1)) ;; esac
}
# Prints the counts; the script's status is whether every check passed.
finish_checks() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
