#!/usr/bin/env bash
# Installs every Debian package that CI's jobs need, where missing.  The
# packages are listed by job in install-deps.sh at the top of the tree: add a
# new one there, to the job that needs it.
set -euo pipefail
exec bash "$(dirname "$0")/../install-deps.sh" all
