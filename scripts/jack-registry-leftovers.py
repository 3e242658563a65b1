#!/usr/bin/python3
# Prints the JACK servers registered under a name prefix whose process is gone: a server
# that was killed instead of stopped keeps its slot in JACK's shared registry for good,
# and after eight of them no server starts ("Too many servers already active").
# Usage: jack-registry-leftovers.py PREFIX; exits 1 if there are any.
import os, struct, sys

prefix = sys.argv[1]
try:
    data = open('/dev/shm/jack-shm-registry', 'rb').read()
except FileNotFoundError:
    sys.exit(0)

magic, _, _, _, header_length, _ = struct.unpack('<4sIIIII', data[:24])
entry = 264  # pid, then the name (JACK_SERVER_NAME_SIZE 256 plus padding)
leftovers = []
for offset in range(24, header_length - entry + 1, entry):
    pid = struct.unpack('<i', data[offset:offset + 4])[0]
    name = data[offset + 4:offset + entry].split(b'\0')[0].decode(errors='replace')
    if pid and prefix in name and not os.path.exists('/proc/%d' % pid):
        leftovers.append('%s (pid %d)' % (name, pid))

for line in leftovers:
    print('JACK server left registered: ' + line)
sys.exit(1 if leftovers else 0)
