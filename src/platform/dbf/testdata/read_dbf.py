"""Prints a DBF table as dbfread reads it: a first line with the encoding and
the field descriptors, then one JSON array per record (dates and date-times as
ISO text, empty values as null)."""
import json
import sys

try:
    import dbfread
except ImportError:
    sys.exit("dbfread is not installed (Debian package python3-dbfread;"
             " bash scripts/install-deps.sh --test installs it)")

table = dbfread.DBF(sys.argv[1], load=True)
fields = [[f.name, f.type, f.length, f.decimal_count] for f in table.fields]
print(json.dumps({"encoding": table.encoding, "fields": fields}, ensure_ascii=False))
for record in table.records:
    print(json.dumps(list(record.values()), ensure_ascii=False, default=str))
