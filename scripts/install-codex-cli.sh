#!/usr/bin/env bash
# Installs the Codex command-line tool, at a pinned version, into <build>/codex-cli
# for the tests that drive the real tool (tst_codexreal). Safe to run again: an
# install of the pinned version is kept. Never fails the caller: without npm or
# the registry those tests skip and say why.
#   usage: install-codex-cli.sh <build folder>
set -uo pipefail

version=0.177.3
build=${1:?usage: install-codex-cli.sh <build folder>}
prefix=$build/codex-cli
codex=$prefix/node_modules/.bin/codex

# The tool keeps state in CODEX_HOME (the home folder's .codex by default): asking
# for its version uses a folder of its own so no one's real settings are touched.
reported_version() {
  mkdir -p "$prefix/home" && CODEX_HOME=$prefix/home timeout 60 "$codex" --version 2>/dev/null
}

if [[ -x $codex ]] && [[ $(reported_version) == "codex-cli $version" ]]; then
  echo "Codex CLI $version already installed in $prefix"
  exit 0
fi

if ! command -v npm >/dev/null || ! command -v node >/dev/null; then
  echo "Codex CLI not installed: node or npm is missing; the tests against the real tool will be skipped."
  exit 0
fi

echo "Installing Codex CLI $version into $prefix"
mkdir -p "$prefix"
if ! timeout 600 npm install --prefix "$prefix" --no-audit --no-fund --loglevel=error \
  "@openai/codex@$version"; then
  echo "Codex CLI not installed: npm install @openai/codex@$version failed; the tests against the real tool will be skipped."
  exit 0
fi

if [[ $(reported_version) != "codex-cli $version" ]]; then
  echo "Codex CLI not installed: $codex does not report version $version; the tests against the real tool will be skipped."
fi
exit 0
