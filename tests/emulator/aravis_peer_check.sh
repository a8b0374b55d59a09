#!/usr/bin/env bash
# Runs aravis's tools against the emulator (already started in the peer namespace) and checks what they report.
#   aravis_peer_check.sh PEER_IP SERIAL [plain|zipped|lossy]
set -u
ip="$1"
serial="$2"
mode="${3:-plain}"
fail=0
check() {  # check DESCRIPTION OUTPUT PATTERN
  if ! grep -qE "$3" <<<"$2"; then
    echo "FAILED: $1: no match for '$3' in:" >&2
    echo "$2" >&2
    fail=1
  fi
}

# The emulator may still be starting: list until it shows up.
for _ in $(seq 20); do
  out="$(arv-tool-0.8 2>&1)"
  grep -q "$serial" <<<"$out" && break
  sleep 0.2
done
check "device list" "$out" "Quillon-QS-Emulator-$serial \\($ip\\)"

if [ "$mode" != lossy ]; then
  out="$(arv-tool-0.8 -a "$ip" control Width=320 Height=200 2>&1; arv-tool-0.8 -a "$ip" control Width Height PayloadSize 2>&1)"
  check "write and read Width" "$out" "^Width = 320"
  check "PayloadSize follows" "$out" "^PayloadSize = 64000"
  out="$(arv-tool-0.8 -a "$ip" control PixelFormat=Mono16 2>&1; arv-tool-0.8 -a "$ip" control PixelFormat PayloadSize 2>&1)"
  check "pixel format" "$out" "^PixelFormat = Mono16"
  check "PayloadSize of Mono16" "$out" "^PayloadSize = 128000"
  out="$(arv-tool-0.8 -a "$ip" control DeviceSerialNumber GevSCPSPacketSize GevHeartbeatTimeout 2>&1)"
  check "serial number feature" "$out" "^DeviceSerialNumber = $serial"
  check "masked packet size field" "$out" "^GevSCPSPacketSize = 1500"
  # One-bit stream features are Booleans, as the standard and aravis's packet-size search expect.
  out="$(arv-tool-0.8 -a "$ip" control GevSCPSDoNotFragment=true GevSCPSDoNotFragment GevSCPSFireTestPacket 2>&1)"
  check "do-not-fragment is a Boolean" "$out" "^GevSCPSDoNotFragment = true"
  check "fire-test-packet is a Boolean" "$out" "^GevSCPSFireTestPacket = false"
  out="$(arv-camera-test-0.8 -j once --duration 1 -p 200 -m 2000 -d device:2 2>&1)"
  check "packet size found with test packets" "$out" "Packet size set to [0-9]+ bytes"
  out="$(arv-tool-0.8 -a "$ip" genicam 2>&1)"
  check "description file" "$out" "<RegisterDescription"
  check "description file end" "$out" "</RegisterDescription>"
  out="$(arv-tool-0.8 -a "$ip" features 2>&1)"
  check "feature list" "$out" "FileOperationExecute"
  arv-tool-0.8 -a "$ip" control PixelFormat=Mono8 Width=1024 Height=1024 >/dev/null 2>&1
fi

# Generous packet time-out and frame retention: on a loaded machine the
# peer's own scheduling, not the emulator, would otherwise decide.
out="$(arv-camera-test-0.8 --auto --duration 4 -i 8000 --packet-timeout 200 --frame-retention 2000 2>&1)"
check "frames received" "$out" "n_completed_buffers += [1-9][0-9]*"
check "no missing frames" "$out" "n_missing_frames += 0$"
check "no failures" "$out" "n_failures += 0$"
if [ "$mode" = lossy ]; then
  check "lost packets resent" "$out" "n_resent_packets += [1-9][0-9]*"
else
  check "no missing packets" "$out" "n_missing_packets += 0$"
fi
grep -E "frames/s|n_completed|n_missing|n_resen" <<<"$out" | tail -6
exit $fail
