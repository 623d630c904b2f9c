#!/usr/bin/env bash
# Sets everything up on a fresh machine and runs the agent's main job here: builds the
# Windows executable and runs "corvialtex-agent.exe collect" under Wine, printing the report.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target corvialtex-agent
echo "== corvialtex-agent.exe collect (under Wine)"
scripts/wine-run.sh build/windows/corvialtex-agent.exe collect
