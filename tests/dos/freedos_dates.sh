#!/usr/bin/env bash
# The runtime's file dates on a real DOS: DOSBox takes function 5701h and
# keeps the time of writing, FreeDOS keeps the date given. Boots the FreeDOS
# floppy in QEMU with DATECHK.COM on it, run three times from AUTOEXEC.BAT:
# as it is, with SET PICDL_FILE_TIME=download, and with a value the runtime
# refuses; then reads the files' dates off the floppy with mtools.
# Usage: freedos_dates.sh QEMU FLOPPY.img.gz DATECHK.COM WORKDIR
set -euo pipefail
qemu=$1 floppy=$2 datechk=$3 work=$4
rm -rf "$work" && mkdir -p "$work/out" && cd "$work"
zcat "$floppy" > fd.img
cp "$datechk" DATECHK.COM
# mov al, 1; out 0F4h, al: the debug-exit port ends QEMU (status 3).
printf '\xb0\x01\xe6\xf4\xc3' > QEXIT.COM
printf 'FILES=20\r\nSHELL=A:\\COMMAND.COM /E:1024 /P\r\n' > CONFIG.SYS
printf '%s\r\n' '@ECHO OFF' 'DATECHK DATED.BIN > OUT1.TXT' 'SET PICDL_FILE_TIME=download' \
  'DATECHK KEPT.BIN > OUT2.TXT' 'SET PICDL_FILE_TIME=later' 'DATECHK NEVER.BIN' \
  'IF ERRORLEVEL 1 ECHO refused > OUT3.TXT' 'QEXIT' > AUTOEXEC.BAT
mcopy -o -i fd.img CONFIG.SYS AUTOEXEC.BAT DATECHK.COM QEXIT.COM ::
before=$(date +%s)
status=0
timeout 120 "$qemu" -M isapc -cpu 486 -m 16 -display none -no-reboot -rtc base=localtime -fda fd.img -boot a \
  -device isa-debug-exit,iobase=0xf4 || status=$?
after=$(date +%s)
[ "$status" -eq 3 ] || { echo "QEMU ended with status $status, not through QEXIT"; exit 1; }

failed=0
expect() {  # expect WHAT ACTUAL WANTED
  if [ "$2" != "$3" ]; then echo "FAILED $1: '$2', expected '$3'"; failed=1; else echo "ok $1"; fi
}
mcopy -m -n -i fd.img ::OUT1.TXT ::OUT2.TXT ::OUT3.TXT ::DATED.BIN ::KEPT.BIN out/
expect "the dated run" "$(tr -d '\r' < out/OUT1.TXT)" "ok DATED.BIN (errno 0)"
expect "the run with download" "$(tr -d '\r' < out/OUT2.TXT)" "ok KEPT.BIN (errno 0)"
expect "the refused value" "$(tr -d '\r ' < out/OUT3.TXT)" "refused"
expect "NEVER.BIN not written" "$(mdir -b -i fd.img ::NEVER.BIN 2>/dev/null || true)" ""
# mcopy -m gives a copy the date DOS recorded, read as local time.
expect "DATED.BIN's date" "$(stat -c %Y out/DATED.BIN)" "$(date -d '2001-02-03 04:05:06' +%s)"
kept=$(stat -c %Y out/KEPT.BIN)
# The guest's clock is the host's, to DOS's two seconds.
if [ "$kept" -ge $((before - 2)) ] && [ "$kept" -le $((after + 2)) ]; then echo "ok KEPT.BIN dated when written"
else echo "FAILED KEPT.BIN dated $(date -d @"$kept"), not during the run"; failed=1; fi
exit $failed
