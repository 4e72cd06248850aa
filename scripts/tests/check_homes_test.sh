#!/usr/bin/env bash
# The check of the mechanisms' homes over a sample tree: each rule finds its lines, and
# comments, strings, appending streams, tests, homes and allowed lines pass.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check="$here/../check-homes.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/platform" "$tree/scripts" "$tree/src/tests" "$tree/fuzz"
cp "$here/../../platform/winerror.h" "$tree/platform/winerror.h"

cat >"$tree/src/leftovers.cpp" <<'EOF'
void Leftovers()
{
    std::rename("a.tmp", "a");
    fs::rename(from, to, ec);
    tsl::sys::Rename(from, to);
    std::ofstream out(path, std::ios::binary);
    ::write(fd, data, size);
    sys::Write(fd, data, size);
    timegm(&tm);
    std::mktime(&tm);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const long long era = z / 146097;
    if (rc == 10060)
        return 1053;
    char quote = '\''; long mask = 0x1'0000;
    if (err == 10061) {}
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ssize_t n = ::recv(fd, buffer, size, 0);
    n = recvfrom(fd, buffer, size, MSG_TRUNC, &from, &fromLen);
    n = tsl::sys::Recv(fd, buffer, size, MSG_DONTWAIT);
}
EOF
cat >"$tree/src/clean.cpp" <<'EOF'
// rename(a, b), timegm(&tm) and 10060 in a comment name them only.
/* ::write(fd, p, n); mktime(&tm); */
void Clean()
{
    const char* text = "recv failed WSAError: 10060, rename( write( timegm(";
    const char* raw = R"(std::rename("x", "y"); 10061)";
    store.rename(name);
    file->rename(name);
    std::ofstream journal(path, std::ios::app);
    const int dialogId = 1053;
    const int ms = 10000;
    tsl::WriteAll(fd, data);
    queue.recv(item);
    const ssize_t got = tsl::net::Receive(fd, buffer, size);
}
EOF
cat >"$tree/src/ownwrite.cpp" <<'EOF'
void Log::write(int level, const std::string& text) { sink(level, text); }
void Use() { write(5, "info"); ::write(1, "x", 1); }
EOF
cat >"$tree/src/plainwrite.cpp" <<'EOF'
void Send(int fd) { write(fd, "x", 1); }
void Wake(int fd) { ::write(fd, "", 1); }
void Redirect() { open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644); }
EOF
cat >"$tree/src/tests/expect_test.cpp" <<'EOF'
void Expect() { timegm(&tm); EXPECT_EQ(code, 10060); std::ofstream(file) << "x"; }
EOF
mkdir -p "$tree/src/admin_tests"
cat >"$tree/src/admin_tests/connect_test.cpp" <<'EOF'
void Connect() { EXPECT_EQ(error, 10060); }
EOF
cat >"$tree/fuzz/target.cpp" <<'EOF'
void Feed() { ::write(fds[1], data, size); }
EOF
cat >"$tree/platform/atomicfile.cpp" <<'EOF'
int Commit() { return sys::Rename(temp, target); }
EOF
cat >"$tree/scripts/homes-allowed.txt" <<'EOF'
# comment lines and empty lines are skipped

src/plainwrite.cpp | write | void Wake(int fd) { ::write(fd, "", 1); } | a wake-up byte
src/plainwrite.cpp | rename | void Redirect() {open(path, O_WRONLY|O_CREAT|O_TRUNC, 0644);} | an output that grows
EOF

expected="src/leftovers.cpp:3: rename
src/leftovers.cpp:4: rename
src/leftovers.cpp:5: rename
src/leftovers.cpp:6: rename
src/leftovers.cpp:7: write
src/leftovers.cpp:8: write
src/leftovers.cpp:9: calendar
src/leftovers.cpp:10: calendar
src/leftovers.cpp:11: calendar
src/leftovers.cpp:12: calendar
src/leftovers.cpp:13: winerror
src/leftovers.cpp:14: winerror
src/leftovers.cpp:16: winerror
src/leftovers.cpp:17: rename
src/leftovers.cpp:18: receive
src/leftovers.cpp:19: receive
src/leftovers.cpp:20: receive
src/ownwrite.cpp:2: write
src/plainwrite.cpp:1: write"

failed=0
status=0
out=$("$check" "$tree") || status=$?
got=$(grep -oE '^[^ ]+:[0-9]+: [a-z]+' <<<"$out" || true)
if [ "$status" -ne 1 ] || [ "$got" != "$expected" ]; then
  echo "FAIL: the leftovers found (exit $status):"
  diff <(echo "$expected") <(echo "$got") || true
  echo "$out"
  failed=1
fi

# Fixed and allowed, the tree passes; an allowed line that is gone fails.
rm "$tree/src/leftovers.cpp" "$tree/src/ownwrite.cpp"
printf 'void Send(int fd) { tsl::WriteAll(fd, "x"); }\nvoid Wake(int fd) { ::write(fd, "", 1); }\n' >"$tree/src/plainwrite.cpp"
echo 'void Redirect() { open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644); }' >>"$tree/src/plainwrite.cpp"
if ! out=$("$check" "$tree"); then
  echo "FAIL: a clean tree does not pass:"
  echo "$out"
  failed=1
fi
echo 'src/gone.cpp | write | ::write(fd, "", 1); | no longer there' >>"$tree/scripts/homes-allowed.txt"
status=0
out=$("$check" "$tree") || status=$?
if [ "$status" -ne 1 ] || ! grep -q 'no longer in the tree: src/gone.cpp|write|' <<<"$out"; then
  echo "FAIL: a stale allowed line is not reported (exit $status):"
  echo "$out"
  failed=1
fi
# An allowed line without its reason is refused.
echo 'src/plainwrite.cpp | write | void Send(int fd) { write(fd, "x", 1); } |' >"$tree/scripts/homes-allowed.txt"
if "$check" "$tree" >/dev/null 2>&1; then
  echo "FAIL: an allowed line without a reason is accepted"
  failed=1
fi
[ $failed -eq 0 ] && echo "check-homes: every case as expected"
exit $failed
