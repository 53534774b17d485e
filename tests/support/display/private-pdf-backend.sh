#!/bin/sh
# The private print queue's device: each job's document (the PDF Qt sends,
# passed through unfiltered) becomes <folder>/job-<id>.pdf, where the device
# URI "klpdf:<folder>" points; written beside and renamed, so a file found
# there is whole. Started by the test's own cupsd, never by the machine's.
if [ $# -eq 0 ]; then
  echo 'direct klpdf "Unknown" "Private PDF queue"'
  exit 0
fi
out="${DEVICE_URI#klpdf:}"
part="$out/.job-$1.part"
if [ -n "$6" ]; then
  cat "$6" >"$part" || exit 1
else
  cat >"$part" || exit 1
fi
mv "$part" "$out/job-$1.pdf"
