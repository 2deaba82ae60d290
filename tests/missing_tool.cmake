# cmake -DTOOL=NAME -DPACKAGE=PACKAGE -P missing_tool.cmake [ARGS...]
# Stands in for a test's program that is not installed: fails, naming the
# Debian package that installs it. The test's own arguments are ignored.
message(FATAL_ERROR "${TOOL} is not installed (Debian package ${PACKAGE}; "
  "bash scripts/install-deps.sh --test installs it)")
