# Sourced by the sanitizer runs: every report a sanitizer left in the folder
# $1 (one file each, log_path=...) is printed, and any report at all fails
# the run (status 1); otherwise the status $2 stands.
sanitizer_reports() {
  local folder="$1" status="$2"
  if compgen -G "$folder/*" >/dev/null; then
    echo "Sanitizer reports:"
    for f in "$folder"/*; do
      echo "== $f"
      cat "$f"
    done
    status=1
  fi
  return "$status"
}
