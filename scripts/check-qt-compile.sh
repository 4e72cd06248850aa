#!/usr/bin/env bash
# The windowed programs compile without Qt (docs/ui-layer.md): reads the compile lines of a
# build (its compile_commands.json) and fails when a source of a program's targets (the
# program and the libraries in its folder) is compiled with a Qt include folder or a Qt
# define, or is one of the sources Qt's moc generates (AUTOMOC). The programs' tests may use
# Qt and are not looked at: test targets (named *_test) and sources below a tests/ folder.
# Prints one line per program; a program with no compiled source fails too, so that a build
# folder that lacks it proves nothing.
#   scripts/check-qt-compile.sh [build folder]   (default: build/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
db="$build/compile_commands.json"
if [ ! -r "$db" ]; then
  echo "check-qt-compile: $db not found (configure and build first)" >&2
  exit 2
fi
programs=(tslRouterCPL tslRouterAdmin tslTools tslObjTree tslRouterClient)

perl -MJSON::PP -MText::ParseWords -e '
use strict;
use warnings;

my ($db, $root, $build, @programs) = @ARGV;
my $text = do { local $/; open(my $f, "<", $db) or die "check-qt-compile: $db: $!\n"; <$f> };
my $entries = eval { JSON::PP->new->decode($text) };
if (!$entries || ref($entries) ne "ARRAY") {
    print STDERR "check-qt-compile: $db is not a list of compile lines\n";
    exit 2;
}

sub relative {
    my ($path, $base) = @_;
    return substr($path, length($base) + 1) if index($path, "$base/") == 0;
    return $path;
}

# A folder of Qt: one of its parts names Qt (qt6, QtWidgets, Qt6Core) or its make specs.
sub qt_folder {
    my ($path) = @_;
    for my $part (split m{/}, $path) {
        return 1 if $part =~ /^qt\d*$/i || $part =~ /^Qt\d*[A-Z]\w*$/ || $part eq "mkspecs";
    }
    return 0;
}

my (%sources, %targets, %faulty, @faults);
for my $e (@$entries) {
    my @args = $e->{arguments} ? @{ $e->{arguments} } : shellwords($e->{command} // "");
    my $file = $e->{file} // "";
    my $output = $e->{output};
    if (!defined $output) {
        for my $i (0 .. $#args - 1) { $output = $args[$i + 1] if $args[$i] eq "-o"; }
    }
    next unless defined $output;
    $output = relative($output, $build);
    # Ninja and Make place the objects of a target in <folder>/CMakeFiles/<target>.dir/.
    next unless $output =~ m{^(?:(.*)/)?CMakeFiles/([^/]+)\.dir/};
    my ($folder, $target) = ($1 // "", $2);
    my ($program) = grep { $folder eq $_ || index($folder, "$_/") == 0 } @programs;
    next unless $program;
    my $source = relative(relative($file, $build), $root);
    next if $target =~ /_test$/ || $source =~ m{(^|/)tests/};

    my @why;
    push @why, "moc output" if $source =~ m{_autogen/};
    for (my $i = 0; $i <= $#args; ++$i) {
        my $a = $args[$i];
        if ($a =~ /^-(I|isystem|iquote|idirafter)(.*)$/) {
            my $dir = $2 ne "" ? $2 : ($args[++$i] // "");
            push @why, "-$1 $dir" if qt_folder($dir);
        } elsif ($a =~ /^-D(.*)$/) {
            my $define = $1 ne "" ? $1 : ($args[++$i] // "");
            push @why, "-D$define" if $define =~ /^(QT|Q)_/;
        }
    }
    ++$sources{$program};
    $targets{$program}{$target} = 1;
    next unless @why;
    $faulty{$program} = 1;
    my $shown = join(", ", @why[0 .. ($#why < 1 ? $#why : 1)]);
    $shown .= sprintf(" and %d more", @why - 2) if @why > 2;
    push @faults, "$source ($target): $shown";
}

my $fail = 0;
for my $f (@faults) {
    print STDERR "check-qt-compile: a program source is compiled with Qt: $f\n";
    $fail = 1;
}
for my $p (@programs) {
    if (!$sources{$p}) {
        print STDERR "check-qt-compile: $p: no source of it in $db\n";
        $fail = 1;
        next;
    }
    next if $faulty{$p};
    my @t = sort keys %{ $targets{$p} };
    printf "check-qt-compile: %s compiles without Qt (%d source%s of %s)\n", $p, $sources{$p},
        $sources{$p} == 1 ? "" : "s", join(", ", @t);
}
exit $fail;
' "$db" "$root" "$(cd "$build" && pwd)" "${programs[@]}"
