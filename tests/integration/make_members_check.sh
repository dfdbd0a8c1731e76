#!/usr/bin/env bash
# GNU make's archive-member rules with kvlib as AR: make's built-in rules
# compile each source and run "$(AR) $(ARFLAGS) lib.a member" (ARFLAGS is
# make's default, rv), then read kvlib's member dates to decide what is up to
# date. Checks a serial build, an incremental rebuild that replaces only the
# changed member, and parallel builds (make -j8) in which every member
# arrives. The objects are 32-bit ARM, as firmware's are.
#
# Usage: make_members_check.sh KVLIB WORK_DIR
set -euo pipefail
kvlib=$1 work=$2
export TZ=UTC
unset SOURCE_DATE_EPOCH MAKEFLAGS MFLAGS ARFLAGS
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() {
  echo "FAIL [$step]: $*" >&2
  exit 1
}

# 30 sources, one of them with a name too long for a member header's name
# field, so that make also reads kvlib's name table.
names=()
for i in $(seq -w 1 29); do names+=("m$i"); done
names+=(a_rather_long_member_name)
for name in "${names[@]}"; do
  printf 'int %s_value(void) { return %d; }\n' "$name" "${#name}" >"$name.c"
done
touch -d @1000000000 ./*.c
cat >Makefile <<'MAKEFILE'
CC = clang
TARGET_ARCH = --target=armv7-none-eabi
lib.a: $(patsubst %.c,lib.a(%.o),$(sort $(wildcard *.c)))
MAKEFILE

run_make() { # make arguments...; output in make.log
  make AR="$kvlib" "$@" >make.log 2>&1 || { cat make.log >&2; fail "make $* failed"; }
}
member_names() { "$kvlib" t lib.a | tail -n +4 | awk '{print $NF}' | sort; }
# Every source is a member and defines its symbol in the index.
check_members() {
  [ "$(member_names)" = "$(printf '%s.o\n' "${names[@]}" | sort)" ] ||
    fail "members are: $(member_names | tr '\n' ' ')"
  local armap name
  armap=$(nm --print-armap lib.a)
  for name in "${names[@]}"; do
    grep -q "^${name}_value in $name.o\$" <<<"$armap" || fail "the index lacks ${name}_value"
  done
}
up_to_date() {
  make -q AR="$kvlib" || fail "make does not find lib.a up to date"
}

step=serial
run_make
grep -q "^$kvlib rv lib.a m01.o\$" make.log || fail "make did not run its built-in rule: $(cat make.log)"
check_members
up_to_date

step=incremental
table_before=$("$kvlib" t lib.a)
# Member dates are whole seconds (ar's too), and make compares them with the
# source's time to the nanosecond: the source is given the start of a second
# later than every member's, so that the member made from it is not older.
second=$(date +%s)
while [ "$(date +%s)" = "$second" ]; do sleep 0.05; done
touch -d "@$(date +%s)" m07.c
run_make
[ "$(grep -c "^$kvlib " make.log)" = 1 ] || fail "more than one member was archived: $(cat make.log)"
grep -q "^  ==>  replace 'm07.o'\$" make.log || fail "m07.o was not replaced: $(cat make.log)"
grep -c '==>  \(add\|replace\)' make.log | grep -qx 1 || fail "other members changed: $(cat make.log)"
[ "$(grep -v m07.o <<<"$table_before")" = "$("$kvlib" t lib.a | grep -v m07.o)" ] ||
  fail "members other than m07.o changed"
check_members
up_to_date

# Many kvlib runs write lib.a at once; each must see the others' members.
step=parallel
for round in 1 2 3; do
  rm -f lib.a
  run_make -j8
  check_members
  up_to_date
done
echo "make: ok"
