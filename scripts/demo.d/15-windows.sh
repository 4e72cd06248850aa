# Demo: the window layer's gallery, screenshots and a UI script
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.bash"
gallery="$TSL_BUILD/tools/tsluigallery/tsluigallery"
shots="${TSL_DEMO_SHOTS:-$PWD/build/demo-screenshots}"
mkdir -p "$shots"
demo_windows
for lang in de en; do
  TSL_SCREENSHOT_DIR="$shots" "${run[@]}" "$gallery" --lang "$lang" --shots >/dev/null 2>&1
done
echo "Sample dialogs of every control kind, German and English:"
ls "$shots"/gallery-*.png | sed 's/^/  /'
script="$TSL_ROOT/gallery-steps.txt"
cat > "$script" <<'STEPS'
wait dialog 100
click 1005
wait dialog 114
set 1501 "router-of-the-demo"
set 1502 "65536"
answer IDOK
click 1
set 1502 "4711"
screenshot gallery-script-checks
click 1
wait dialog 100
click 2
STEPS
echo
echo "A UI script fills the checked-input dialog; the port 65536 is refused at OK:"
TSL_UI_SCRIPT="$script" TSL_UI_TRANSCRIPT="$TSL_ROOT/transcript.txt" TSL_SCREENSHOT_DIR="$shots" \
  "${run[@]}" "$gallery" --lang en >/dev/null 2>&1 && echo "  (script ran to its end)"
sed 's/^/  /' "$TSL_ROOT/transcript.txt"
