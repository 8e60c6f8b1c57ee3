#!/usr/bin/env bash
# Builds the bench preset's JVM syntax benchmark and runs it on the inputs of
# scripts/bench-inputs.sh --syntax (a generated HTML page with 1,000 or more
# scripts and styles, 2 MB of real Markdown, the 5 MB JavaScript and Java
# inputs):
#
#   bash bench/jvm/syntax.sh            (BENCH_ONLY=page|markdown|javascript|java: one input)
exec bash "$(dirname "${BASH_SOURCE[0]}")/run.sh" SyntaxJvmBench
