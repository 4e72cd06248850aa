#!/usr/bin/env bash
# Fails when a mechanism that has one home in the tree is built again somewhere else:
#   rename    a file moved onto its name (rename, std::rename, fs::rename, sys::Rename), or
#             an ofstream or O_TRUNC open that writes a file from its start in place: home
#             platform/atomicfile.* (AtomicFile, WriteFileAtomic, MoveFileOver);
#   write     a system write of a buffer (write, ::write, sys::Write): home WriteAll in
#             platform/fd.*;
#   calendar  timegm, mktime, a days-in-month table or a hand-made date from a day count:
#             home platform/filetime.*;
#   receive   a system receive from a socket (recv, recvfrom, recvmsg, ::recv, sys::Recv): home
#             Receive in platform/net.*, the one call through the table with its EINTR loop;
#   winerror  a Windows error number spelled as digits (a Windows Sockets number anywhere, an
#             error number of 1000 and above where it is compared, returned or assigned): home
#             platform/winerror.h, whose names the rule reads.
# Comments and string literals are not looked at, nor tests (folders whose name ends in
# "tests", testing/, fuzz/, bench/, files named *_test.cpp): a test computes what it expects apart from the code it tests and may spell a
# number as the operator reads it. Lines that are right where they are stand in
# scripts/homes-allowed.txt, each with its reason. docs/homes.md describes the rules.
# A folder given as the argument is checked in place of the tree (its own check reads a
# sample tree so); it holds platform/winerror.h and scripts/homes-allowed.txt as the tree does.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

sources() {
  if [ -z "${1:-}" ]; then
    git ls-files -z -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp'
  else
    find . -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' -o -name '*.hpp' \) -printf '%P\0' |
      sort -z
  fi
}

sources "${1:-}" |
  perl -0 -e '
use strict;
use warnings;

my %home = (
    rename   => qr{^platform/(atomicfile|syscalls)\.(cpp|h)$},
    write    => qr{^platform/(fd|syscalls)\.(cpp|h)$},
    receive  => qr{^platform/(net|syscalls)\.(cpp|h)$},
    calendar => qr{^platform/filetime\.(cpp|h)$},
    winerror => qr{^platform/winerror\.(cpp|h)$},
);
my $tests = qr{(^|/)\w*tests/|^(testing|fuzz|bench)/|_test\.(cpp|h)$};

# The numbers winerror.h names: every Windows Sockets number (10000 and above) is flagged
# wherever it stands; the error numbers from 1000 up share their range with resource ids and
# language ids, so they are flagged only beside an error word.
open(my $wh, "<", "platform/winerror.h") or die "check-homes: platform/winerror.h: $!\n";
local $/ = "\n";
my (%wsa, %error);
while (<$wh>) {
    next unless /constexpr\s+DWORD\s+(\w+)\s*=\s*(\d+)\s*;/;
    if ($2 >= 10000) { $wsa{$2} = $1 } elsif ($2 >= 1000) { $error{$2} = $1 }
}
close $wh;

# "path | rule | code | reason": the code is the line as it stands (it may hold "|"; the
# reason may not). Spaces do not count, so a new layout of the same line still matches.
sub Squeezed { return $_[0] =~ s/\s+//gr }
my %allowed;
my $allowFile = "scripts/homes-allowed.txt";
open(my $ah, "<", $allowFile) or die "check-homes: $allowFile: $!\n";
local $/ = "\n";
while (<$ah>) {
    chomp;
    next if /^\s*(#|$)/;
    die "check-homes: $allowFile:$.: want \"path | rule | code | reason\"\n"
        unless /^\s*(\S+)\s+\|\s+(\w+)\s+\|\s+(.*\S)\s+\|\s+([^|]*\S)\s*$/;
    $allowed{"$1|$2|" . Squeezed($3)} = 0;
}
close $ah;

# Comments, strings and character literals become blanks; line breaks stay, so line numbers
# still hold. A quote right after a digit is a digit separator, not a character.
sub Blank { my $s = shift; $s =~ tr/\n/ /c; return $s }
sub CodeOnly {
    my $text = shift;
    $text =~ s{
        ( (?:u8|u|U|L)?R"([^()\\\s]{0,16})\(.*?\)\2"
        | //[^\n]*
        | /\*.*?\*/
        | (?:u8|u|U|L)?"(?:\\.|[^"\\\n])*"
        | (?<![0-9A-Fa-f])(?:u8|u|U|L)?\x27(?:\\.|[^\x27\\\n])*\x27
        )
    }{Blank($1)}gsex;
    return $text;
}

my $failed = 0;
local $/ = "\0";
while (my $path = <STDIN>) {
    chomp $path;
    next if $path =~ $tests;
    open(my $fh, "<", $path) or die "check-homes: $path: $!\n";
    my $raw = do { local $/; <$fh> };
    close $fh;
    my @lines = split /\n/, $raw, -1;
    my $code = CodeOnly($raw);
    my @code = split /\n/, $code, -1;

    # A file that names a function or lambda "write" of its own calls that one when it
    # writes write( without "::".
    my $ownWrite = $code =~ /(?:\b\w+::write\s*\(|\b(?:void|bool|int|auto|WriteFn)\s+write\s*\(|\bwrite\s*=)/;

    my @found; # [line index, rule, what]
    for my $i (0 .. $#code) {
        my $l = $code[$i];
        push @found, [$i, "rename", "$1"]
            while $l =~ /((?<![\w.>])(?:(?:std|fs|filesystem)\s*::\s*|::\s*)?rename(?:at2?)?\s*\(|\bsys::Rename\s*\()/g;
        push @found, [$i, "rename", "O_TRUNC"] if $l =~ /\bO_TRUNC\b/;
        push @found, [$i, "write", "$1"] while $l =~ /((?<![\w.>])::\s*write\s*\(|\bsys::Write\s*\()/g;
        push @found, [$i, "write", "write("] if !$ownWrite && $l =~ /(?<![\w.>:])write\s*\(/;
        push @found, [$i, "receive", "$1"]
            while $l =~ /((?<![\w.>])(?:::\s*)?recv(?:from|msg|mmsg)?\s*\(|\bsys::Recv\s*\()/g;
        push @found, [$i, "calendar", "$1"] while $l =~ /\b(timegm|mktime|timelocal|_mkgmtime)\s*\(/g;
        push @found, [$i, "calendar", "days-in-month table"] if $l =~ /\b31\s*,\s*2[89]\s*,\s*31\s*,\s*30\b/;
        push @found, [$i, "calendar", "day count to date"] if $l =~ /\b14609[67]\b/;
        while ($l =~ /(?<![\w.])(\d{5})(?![\w.])/g) {
            push @found, [$i, "winerror", "$1 (tsl::$wsa{$1})"] if exists $wsa{$1};
        }
        while ($l =~ /(?:==|!=|\breturn|\bcase|SetLastError\s*\(|\b\w*(?:[Ee]rr\w*|[Cc]ode|\brc)\s*=)\s*(\d{4})(?![\w.])/g) {
            push @found, [$i, "winerror", "$1 (tsl::$error{$1})"] if exists $error{$1};
        }
    }
    # An ofstream that does not append writes a file from its start, in place.
    while ($code =~ /\bofstream\b[^;]*;/g) {
        my ($start, $stmt) = ($-[0], $&);
        next if $stmt =~ /\bapp\b/;
        my $i = (substr($code, 0, $start) =~ tr/\n//);
        push @found, [$i, "rename", "ofstream"];
    }

    my %seen;
    for my $f (sort { $a->[0] <=> $b->[0] } @found) {
        my ($i, $rule, $what) = @$f;
        next if $path =~ $home{$rule} || $seen{"$i|$rule|$what"}++;
        my $line = $lines[$i] =~ s/^\s+|\s+$//gr;
        my $key = "$path|$rule|" . Squeezed($line);
        if (exists $allowed{$key}) { $allowed{$key}++; next }
        printf "%s:%d: %s outside its home: %s\n    %s\n", $path, $i + 1, $rule, $what, $line;
        $failed = 1;
    }
}
for my $key (sort grep { $allowed{$_} == 0 } keys %allowed) {
    print "$allowFile: no longer in the tree: $key\n";
    $failed = 1;
}
print "homes: every mechanism is used from its home\n" unless $failed;
exit $failed;
'
