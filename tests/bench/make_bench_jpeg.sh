#!/usr/bin/env bash
# Writes the benchmark's JPEG: one 1920x1080 frame of FFmpeg's test pattern
# with moving noise, 4:2:2 (as UVC cameras send MJPEG), quality about 90.
# Usage: make_bench_jpeg.sh output.jpg
set -euo pipefail
out=${1:?output file}
ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=1,noise=alls=12:allf=t" \
  -frames:v 1 -pix_fmt yuvj422p -q:v 3 "$out"
