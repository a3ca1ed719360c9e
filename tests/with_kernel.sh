#!/usr/bin/env bash
# Runs an end-to-end group on the test build with the kernel SKYNOTE_KERNEL
# names; status 77 (skipped) where the processor lacks it.
#   with_kernel.sh SKYNOTE_KERNELS SCRIPT
binary=${1:?usage: $0 SKYNOTE_KERNELS SCRIPT}
script=${2:?usage: $0 SKYNOTE_KERNELS SCRIPT}
"$binary" h </dev/null >/dev/null 2>&1
case $? in
77) echo "SKIP: kernel $SKYNOTE_KERNEL (not on this processor)"; exit 77 ;;
255) ;; # the help screen's status
*) echo "kernel $SKYNOTE_KERNEL: the test build does not start"; exit 1 ;;
esac
exec bash "$script" "$binary"
