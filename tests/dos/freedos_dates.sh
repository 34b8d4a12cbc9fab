#!/usr/bin/env bash
# The file dates on a real DOS: DOSBox takes function 5701h and keeps the
# time of writing, FreeDOS keeps the date given. Boots the FreeDOS floppy in
# QEMU with an XMS driver, DATECHK.COM and PICDL115.COM on it. AUTOEXEC.BAT
# runs DATECHK three times: as it is, with SET PICDL_FILE_TIME=download, and
# with a value the runtime refuses; then PICDL115 -f 1 -t 2 against
# picdl-camera serving the sample card on COM3. The files' dates are read
# off the floppy with mtools.
# Usage: freedos_dates.sh QEMU FREEDOS_DIR DOS_DIR DATECHK.COM PICDL-CAMERA CARD WORKDIR
set -euo pipefail
qemu=$1 freedos=$2 dos=$3 datechk=$4 camera=$5 card=$6 work=$7
rm -rf "$work" && mkdir -p "$work/out" && cd "$work"
zcat "$freedos/freedos-boot-1440k.img.gz" > fd.img
cp "$datechk" DATECHK.COM
cp "$dos/PICDL115.COM" "$freedos/HIMEMX.EXE" .
# mov al, 1; out 0F4h, al: the debug-exit port ends QEMU (status 3).
printf '\xb0\x01\xe6\xf4\xc3' > QEXIT.COM
printf 'FILES=20\r\nDEVICE=A:\\HIMEMX.EXE\r\nSHELL=A:\\COMMAND.COM /E:1024 /P\r\n' > CONFIG.SYS
printf '%s\r\n' '@ECHO OFF' 'DATECHK DATED.BIN > OUT1.TXT' 'SET PICDL_FILE_TIME=download' \
  'DATECHK KEPT.BIN > OUT2.TXT' 'SET PICDL_FILE_TIME=later' 'DATECHK NEVER.BIN' \
  'IF ERRORLEVEL 1 ECHO refused > OUT3.TXT' 'SET PICDL_FILE_TIME=' 'PICDL115 -f 1 -t 2 > OUT4.TXT' \
  'QEXIT' > AUTOEXEC.BAT
mcopy -o -i fd.img CONFIG.SYS AUTOEXEC.BAT DATECHK.COM PICDL115.COM HIMEMX.EXE QEXIT.COM ::

"$camera" --card "$card" > camera.out 2> camera.err &
camera_pid=$!
trap 'kill "$camera_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s camera.out ] && break; sleep 0.1; done
pty=$(head -n 1 camera.out)
[ -n "$pty" ] || { echo "picdl-camera gave no pty: $(cat camera.err)"; exit 1; }

# COM1 and COM2 present, so that the BIOS lists the pty's port third.
before=$(date +%s)
status=0
timeout 150 "$qemu" -M isapc -cpu 486 -m 16 -display none -no-reboot -rtc base=localtime \
  -drive file=fd.img,format=raw,if=floppy -boot a -device isa-debug-exit,iobase=0xf4 \
  -serial null -serial null -chardev serial,id=c3,path="$pty" -device isa-serial,chardev=c3,index=2 || status=$?
after=$(date +%s)
[ "$status" -eq 3 ] || { echo "QEMU ended with status $status, not through QEXIT"; exit 1; }

failed=0
expect() {  # expect WHAT ACTUAL WANTED
  if [ "$2" != "$3" ]; then echo "FAILED $1: '$2', expected '$3'"; failed=1; else echo "ok $1"; fi
}
mcopy -m -n -i fd.img ::OUT1.TXT ::OUT2.TXT ::OUT3.TXT ::OUT4.TXT ::DATED.BIN ::KEPT.BIN ::PIC00001.JPG \
  ::PIC00002.JPG out/
expect "the dated run" "$(tr -d '\r' < out/OUT1.TXT)" "ok DATED.BIN (errno 0)"
expect "the run with download" "$(tr -d '\r' < out/OUT2.TXT)" "ok KEPT.BIN (errno 0)"
expect "the refused value" "$(tr -d '\r ' < out/OUT3.TXT)" "refused"
expect "NEVER.BIN not written" "$(mdir -b -i fd.img ::NEVER.BIN 2>/dev/null || true)" ""
# mcopy -m gives a copy the date DOS recorded, read as local time: FAT's
# two-second steps, the 04:05:07 DATECHK gave rounded down.
expect "DATED.BIN's date" "$(stat -c %Y out/DATED.BIN)" "$(date -d '2001-02-03 04:05:06' +%s)"
kept=$(stat -c %Y out/KEPT.BIN)
# The guest's clock is the host's, to DOS's two seconds.
if [ "$kept" -ge $((before - 2)) ] && [ "$kept" -le $((after + 2)) ]; then echo "ok KEPT.BIN dated when written"
else echo "FAILED KEPT.BIN dated $(date -d @"$kept"), not during the run"; failed=1; fi
# The program's pictures, whole and dated when the sample card's were taken,
# to FAT's two seconds (the first was taken at 20:41:07).
expect "the download" "$(grep -c ' ->  ' out/OUT4.TXT)" "2"
cards=("$card"/*.jpg)
expect "PIC00001.JPG whole" "$(cmp -s out/PIC00001.JPG "${cards[0]}" && echo same)" "same"
expect "PIC00002.JPG whole" "$(cmp -s out/PIC00002.JPG "${cards[1]}" && echo same)" "same"
expect "PIC00001.JPG's date" "$(stat -c %Y out/PIC00001.JPG)" "$(date -d '2002-07-14 20:41:06' +%s)"
expect "PIC00002.JPG's date" "$(stat -c %Y out/PIC00002.JPG)" "$(date -d '2002-07-15 09:12:30' +%s)"
exit $failed
