#!/usr/bin/env bash
# Installs every Debian package that CI's jobs need, where missing.
set -euo pipefail
exec bash "$(dirname "$0")/../install-deps.sh" all
