#!/usr/bin/env bash
# The built setup program as Windows sees the file: a 64-bit GUI program that
# imports system DLLs only and carries its manifest, version resource and icon.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/image_checks.sh"
check_image "$SETUP"
finish
