#!/usr/bin/env bash
# The floors of the tree (docs/architecture.md says why), checked on the
# sources against the table in scripts/floors.txt:
#   - every #include "..." names a header of a folder in the table, by its
#     path from lib/ ("module/header.h"), from the top (game/...) or beside
#     the file, never climbing out of a folder ("../") or by an absolute path;
#     and an #include the check cannot read (a macro) is refused;
#   - a folder includes its own headers, folders on lower floors, and on its
#     own floor only those its row `uses`, never those its row forbids (so
#     lib/ never includes game/ or tools/, lib/base builds on lib/platform
#     alone, a codec never includes lib/formats/, and lib/codec and lib/image
#     never include lib/fs);
#   - every source file lies in a folder of the table (a new module is a row),
#     and docs/architecture.md's table of floors agrees with it;
#   - a folder without `system` in its row (all but lib/platform,
#     tools/testsupport and bench) includes only the <...> headers the table
#     lists (the standard library and the libraries the project links: no
#     POSIX or Win32 header in any spelling, no <csignal>), and calls nothing
#     that starts, signals, waits for or ends a process (std::system, popen,
#     fork, exec*, posix_spawn, kill, raise, signal, sigaction, wait*, exit,
#     CreateProcess, ShellExecute, TerminateProcess...);
#   - no tool or lib outside lib/formats casts to a format's own types;
#   - the limits and the decompression bound are defined once.
# Test files (*_test.cpp, *_test.h, *_for_test.h), which only tests include,
# may include the folders marked test-support, and, like tools/testsupport and bench, include system
# headers and call processes: they run programs and send them signals.
# Comments and string literals are not read as code.
# Prints every breach and exits 1 if any; exits 2 when the table is broken.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 2
exec perl -x "$0" scripts/floors.txt
#!perl
use strict;
use warnings;

my $table_file = shift;
my (@floors, %floor, %uses, %never, %system, %support, %generated, %headers, @modules);

sub table_error { print "the floor table is broken: $table_file: $_[0]\n"; exit 2 }

open(my $table, '<', $table_file) or table_error("cannot read $table_file");
while (my $line = <$table>) {
  $line =~ s/#.*//;
  my @words = split ' ', $line;
  next unless @words;
  my $first = shift @words;
  if ($first eq 'floor') { push @floors, "@words"; next }
  if ($first eq 'headers') { $headers{$_} = 1 for @words; next }
  table_error("line $.: a folder before the first floor") unless @floors;
  if ($first eq 'generated') { $generated{$_} = $#floors for @words; next }
  table_error("line $.: $first is listed twice") if exists $floor{$first};
  table_error("line $.: no folder $first") unless -d $first;
  push @modules, $first;
  $floor{$first} = $#floors;
  my $list;
  for my $word (@words) {
    if ($word eq 'uses' || $word eq 'never') { $list = $word eq 'uses' ? \%uses : \%never; next }
    if ($word eq 'system') { $system{$first} = 1; $list = undef; next }
    if ($word eq 'test-support') { $support{$first} = 1; $list = undef; next }
    table_error("line $.: $word is not a keyword") unless $list;
    $list->{$first}{$word} = 1;
  }
}
close $table;
for my $m (@modules) {
  for my $u (keys %{ $uses{$m} || {} }) {
    table_error("$m uses $u, which is not a folder of the table") unless exists $floor{$u};
    table_error("$m uses $u, which is not on its floor") unless $floor{$u} == $floor{$m};
  }
  for my $n (keys %{ $never{$m} || {} }) {
    table_error("$m never includes $n, which is not a folder of the table") unless exists $floor{$n};
  }
}
# Longest folder first, so that a file of lib/formats/wzl is of that module.
my @by_length = sort { length($b) <=> length($a) } @modules;

sub module_of {
  my ($path) = @_;
  for my $m (@by_length) { return $m if index($path, "$m/") == 0 }
  return undef;
}

sub where { my $m = shift; "$m ($floors[$floor{$m}])" }

# Comments become blanks (newlines kept, so lines keep their numbers); with
# $strings, so do string and character literals.
sub strip {
  my ($text, $strings) = @_;
  my $out = '';
  my $blank = sub { my $s = shift; $s =~ tr/\n//cd; ' ' . $s };
  my $literal = sub { my $s = shift; ($strings || $s =~ /\n/) ? '""' . $blank->($s) : $s };
  while (1) {
    if ($text =~ /\G[^"'\/]+/gc) { $out .= $& }
    elsif ($text =~ /\G\/\/(?:[^\n\\]|\\.)*/gcs) { $out .= $blank->($&) }
    elsif ($text =~ /\G\/\*.*?(?:\*\/|\z)/gcs) { $out .= $blank->($&) }
    elsif ($text =~ /\G"/gc) {
      my $before = substr($out, -5 < -length($out) ? 0 : -5);
      if ($before =~ /(?:^|\W)(?:u8|[uUL])?R\z/ && $text =~ /\G([^()\\\s]{0,16})\(.*?\)\1"/gcs) {
        $out .= $literal->("\"$&");
      } elsif ($text =~ /\G(?:[^"\\\n]|\\.)*"/gcs) {
        $out .= $literal->("\"$&");
      } else { $out .= '"' }
    }
    elsif ($text =~ /\G'/gc) {
      # After a digit or a name, a ' separates digits (1'000), unless the
      # name is a character's prefix (u8'a', L'a').
      my $before = substr($out, -3 < -length($out) ? 0 : -3);
      if (($before !~ /\w\z/ || $before =~ /(?:^|\W)(?:u8|[uUL])\z/) && $text =~ /\G(?:[^'\\\n]|\\.)*'/gc) {
        $out .= $literal->("'$&");
      } else { $out .= "'" }
    }
    elsif ($text =~ /\G./gcs) { $out .= $& }
    else { last }
  }
  return $out;
}

my %breaches;
my @order;
sub breach {
  my ($rule, $where) = @_;
  push @order, $rule unless $breaches{$rule};
  push @{ $breaches{$rule} }, $where;
}

# docs/architecture.md's table of floors names the same folders on the same
# floors as the table this check reads. A cell may shorten a folder beside
# the one before it ("`lib/formats/crystal`, `wzl`"); a row without a floor
# is on the floor above it.
my $docs = 'docs/architecture.md';
if (open(my $doc, '<', $docs)) {
  my ($in_section, $floor_name, %documented) = (0, undef);
  while (my $line = <$doc>) {
    if ($line =~ /^## /) { $in_section = $line =~ /^## Folders, floor by floor/; next }
    next unless $in_section && $line =~ /^\|/ && $line !~ /^\|\s*(?:floor\s*\||-)/;
    my @cells = split /\|/, $line;
    $floor_name = $cells[1] =~ s/^\s+|\s+$//gr if $cells[1] =~ /\S/;
    my $parent = '';
    for my $folder ($cells[2] =~ /`([^`]+)`/g) {
      if ($folder =~ m{/}) { ($parent = $folder) =~ s{/[^/]*$}{} } elsif ($parent ne "") { $folder = "$parent/$folder" }
      $documented{$folder} = $floor_name;
    }
  }
  close $doc;
  for my $m (@modules) {
    my $said = $documented{$m};
    if (!defined $said) {
      breach("docs/architecture.md's table of floors and $table_file disagree", "$m is not in the docs' table");
    } elsif ($said ne $floors[$floor{$m}]) {
      breach("docs/architecture.md's table of floors and $table_file disagree",
             "$m is on the floor \"$floors[$floor{$m}]\", the docs say \"$said\"");
    }
  }
  for my $folder (sort keys %documented) {
    breach("docs/architecture.md's table of floors and $table_file disagree", "$folder is in the docs' table alone")
      unless exists $floor{$folder};
  }
} else {
  breach("docs/architecture.md's table of floors and $table_file disagree", "$docs cannot be read");
}

my $process_calls = join '|', qw(
  system _wsystem popen _popen _wpopen pclose _pclose fork vfork
  exec[lv]p?e? execvpe fexecve _w?exec[lv]p?e? posix_spawnp? _w?spawn[lv]p?e?
  kill killpg tgkill raise signal sigaction sigprocmask pthread_sigmask pthread_kill
  wait waitpid waitid wait3 wait4
  exit _exit _Exit quick_exit at_quick_exit
  CreateProcess[AW]? CreateProcessAsUser[AW]? ShellExecute(?:Ex)?[AW]? WinExec
  TerminateProcess ExitProcess GenerateConsoleCtrlEvent SetConsoleCtrlHandler);

my @files;
my @roots = grep { -d } qw(lib game tools fuzz bench);
open(my $find, '-|', 'find', @roots, '-type', 'f', '(', '-name', '*.h', '-o', '-name', '*.hpp', '-o',
     '-name', '*.cpp', '-o', '-name', '*.cc', '-o', '-name', '*.c', '-o', '-name', '*.inc', ')')
  or table_error("cannot list the sources");
chomp(@files = <$find>);
close $find;

for my $file (sort @files) {
  my $module = module_of($file);
  if (!defined $module) {
    breach("a source file in no folder of scripts/floors.txt", $file);
    next;
  }
  open(my $in, '<', $file) or next;
  my $text = do { local $/; <$in> };
  close $in;
  my $is_test = $file =~ /(?:_test\.(?:cpp|h)|_for_test\.h)$/;
  my $system_ok = $system{$module} || $is_test;
  (my $dir = $file) =~ s{/[^/]*$}{};
  my $code = strip($text, 0);
  my $n = 0;
  for my $line (split /\n/, $code, -1) {
    $n++;
    next unless $line =~ /^\s*#\s*(include|include_next|import)\b\s*(.*?)\s*$/;
    my $named = $2;
    my $at = "$file:$n: #$1 $named";
    if ($named =~ /^<([^>]*)>/) {
      my $name = $1;
      if (-e "lib/$name" || (-e $name && defined module_of($name))) {
        breach("a header of the tree included with <...>", $at);
      } elsif (!$system_ok && !$headers{"<$name>"}) {
        breach("system headers outside lib/platform (only the <...> headers of scripts/floors.txt)", $at);
      }
      next;
    }
    if ($named !~ /^"([^"]*)"/) {
      breach("an #include the check cannot read", $at);
      next;
    }
    my $name = $1;
    if ($name =~ m{(?:^|[/\\])\.\.(?:[/\\]|$)} || $name =~ m{^(?:/|\\|[A-Za-z]:)} || $name =~ /\\/) {
      breach("a relative include (\"../\") or an absolute one", $at);
      next;
    }
    if ($name =~ m{^lib/}) {
      breach("a header of lib/ included by its path from the top, not as \"module/header.h\"", $at);
      next;
    }
    my $target;
    if (-f "$dir/$name") { $target = module_of("$dir/$name") }
    elsif (-f "$module/$name") { $target = $module }
    elsif (-f "lib/$name") { $target = module_of("lib/$name") }
    elsif ($name =~ m{/} && -f $name) { $target = module_of($name) }
    elsif ($name !~ m{/}) {
      # Headers of lib/ and game/ are reached by their path; those of the
      # other folders (tools, fuzz, bench) by their name alone.
      for my $m (grep { !m{^(?:lib|game)/} } @modules) { if (-f "$m/$name") { $target = $m; last } }
    }
    if (!defined $target && exists $generated{$name}) {
      breach("a lower floor includes a higher one", "$at: " . where($module) . " and $name ($floors[$generated{$name}])")
        if $generated{$name} > $floor{$module};
      next;
    }
    if (!defined $target) {
      breach("an include of no folder of scripts/floors.txt", $at);
      next;
    }
    # A test file's exemptions stay with the tests.
    if (!$is_test && $name =~ /(?:_test\.h|_for_test\.h)$/) {
      breach("a test file included outside the tests", $at);
      next;
    }
    next if $target eq $module;
    next if $is_test && $support{$target};
    if ($floor{$target} > $floor{$module}) {
      breach("a lower floor includes a higher one", "$at: " . where($module) . " includes " . where($target));
    } elsif ($floor{$target} == $floor{$module} && !$uses{$module}{$target}) {
      breach("a folder includes one of its own floor that its row does not use",
             "$at: " . where($module) . " includes $target");
    } elsif ($never{$module}{$target}) {
      breach("a folder includes one its row forbids", "$at: $module includes $target");
    }
  }

  my $bare = strip($text, 1);
  $n = 0;
  my @lines = split /\n/, $bare, -1;
  for my $line (@lines) {
    $n++;
    # A call, or the function named with std:: or :: (its address taken).
    if (!$system_ok && ($line =~ /(?<![\w.>:])(?:std::|::)?(?<![\w.>])($process_calls)\s*\(/
                        || $line =~ /(?<![\w:])(?:std)?::($process_calls)\b(?!::)/)) {
      breach("process calls outside lib/platform", "$file:$n: $1(");
    }
  }
  next if $is_test || $support{$module};
  if ($file !~ m{^lib/formats/} && $file =~ m{^(?:lib|tools/res)/}) {
    $n = 0;
    for my $line (@lines) {
      $n++;
      breach("casts to a format's own types outside lib/formats", "$file:$n:$line")
        if $line =~ /(?:dynamic|static)_cast<(?:const )?(?:crystal|wzl|wil)::/;
    }
  }
  if ($file =~ m{^(?:lib|tools/res)/}) {
    my @raw = split /\n/, $text, -1;
    for my $i (0 .. $#raw) {
      breach("a limit defined outside lib/library/limits.h", "$file:" . ($i + 1) . ":$raw[$i]")
        if $file ne 'lib/library/limits.h' && $raw[$i] =~ /kMax(?:Frame|Canvas)(?:Pixels|Bytes)\b|<< 28\b/;
      breach("the decompression bound written outside lib/codec/decompress.cpp", "$file:" . ($i + 1) . ":$raw[$i]")
        if $file ne 'lib/codec/decompress.cpp' && $raw[$i] =~ /\b1032\b/;
    }
  }
}

for my $rule (@order) {
  print "layer rule broken: $rule\n";
  print "  $_\n" for @{ $breaches{$rule} };
}
exit(@order ? 1 : 0);
