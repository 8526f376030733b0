#!/bin/sh
# Usage: check_render_models_generated.sh PYTHON SOURCE_DIR
# scripts/make-render-models run twice (with different hash seeds) writes the same bytes, and those are
# the models committed under resources/rendermodels.
python=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
PYTHONHASHSEED=1 "$python" "$src/scripts/make-render-models" "$work/first" >/dev/null || exit 1
PYTHONHASHSEED=2 "$python" "$src/scripts/make-render-models" "$work/second" >/dev/null || exit 1
if ! diff -r -q "$work/first" "$work/second"; then
    echo "two runs of scripts/make-render-models wrote different files"
    exit 1
fi
if ! diff -r -q "$work/first" "$src/resources/rendermodels"; then
    echo "resources/rendermodels is not what scripts/make-render-models writes: run it and commit the result"
    exit 1
fi
echo "render models generated ok: $(find "$work/first" -name '*.obj' | wc -l) models"
