# Sourced by the tests that run a program as an unprivileged user. The
# clone they run from may sit in a folder only its owner may enter (a home
# folder, /root, mktemp -d), so what the user's side runs or reads is copied
# into the test's own scratch folder, open to all to read, and never taken
# from the clone or the build tree.

# copy_for_user DIR FILE...: copies each FILE (a program, a script, a
# recording) into DIR, made when missing, readable and, where the original
# is, runnable by all. A program's modules (window.so, submit.so) that sit
# next to it come along, so that it finds them as it would in the build.
copy_for_user() {
  local dir="$1" f m
  shift
  mkdir -p "$dir"
  chmod 755 "$dir"
  for f in "$@"; do
    cp -p "$f" "$dir/"
    for m in window.so submit.so; do
      [ -x "$f" ] && [ -f "$(dirname "$f")/$m" ] && [ ! -e "$dir/$m" ] && cp -p "$(dirname "$f")/$m" "$dir/"
    done
  done
  chmod -R a+rX "$dir"
}
