# A real RFC 2217 client, pyserial's, through the bridge: it sets the speed and parity, sends every
# byte value twice (0xFF among them) and expects them back reversed from the device.
# Arguments: TCP port, baud rate, parity letter (N, E, O, M, S), a file whose appearance ends it.
import os
import sys
import time

import serial

port, baud, parity, done = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
s = serial.serial_for_url("rfc2217://127.0.0.1:%s" % port, baudrate=baud, parity=parity, timeout=10)
print("open", flush=True)
payload = bytes(range(256)) * 2
s.write(payload)
s.flush()
answer = s.read(len(payload))
print("answer " + ("ok" if answer == payload[::-1] else "bad %r" % answer), flush=True)
while not os.path.exists(done):
    time.sleep(0.02)
s.close()
print("closed", flush=True)
