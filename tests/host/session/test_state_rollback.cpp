// A save-state load that fails after it changed the machine, seen from
// outside: the headless product saves a slot over its debug server, the slot
// file is then damaged so that it passes every check of its framing but
// resumes where this build cannot run, and loading it reports the failure
// while the game runs on with the RAM it had before the attempt.
#include <nlohmann/json.hpp>

#include "session_test_util.h"

using namespace session_test;

namespace {

const std::string kBrokenLoad = std::string(kDebugAskPrelude) + R"PY(
import glob, hashlib, struct, zlib
seen = {}
REGION = '{"cmd":"read_ram","addr":"0x80100000","len":1024}'
def status():
    return json.loads(ask('{"cmd":"savestate_status"}'))
def frame():
    return json.loads(ask('{"cmd":"frame"}'))["frame"]
def region():
    return hashlib.sha256(bytes.fromhex(json.loads(ask(REGION))["hex"])).hexdigest()
def served(before, seconds=30):
    end = time.time() + seconds
    while status()["generation"] == before:
        if time.time() > end:
            seen["gave_up"] = True
            return
        time.sleep(0.05)
# The CPU section's pc set to an exception vector, the section packed as it was.
def break_resume_pc(path, pc):
    b = open(path, "rb").read()
    out, off = bytearray(b[:36]), 36
    for _ in range(struct.unpack_from("<I", b, 28)[0]):
        sid, enc, plen = struct.unpack_from("<IIQ", b, off)
        payload = b[off + 16:off + 16 + plen]
        if sid == 1:
            raw = bytearray(payload if enc == 0 else zlib.decompress(payload[4:]))
            struct.pack_into("<I", raw, 128, pc)
            payload = bytes(raw) if enc == 0 else struct.pack("<I", len(raw)) + zlib.compress(bytes(raw), 1)
        out += struct.pack("<IIQ", sid, enc, len(payload)) + payload
        off += 16 + plen
    open(path, "wb").write(bytes(out + b[off:]))
wait_listening(60)
time.sleep(1.0)
seen["at_save"] = region()
g = status()["generation"]
ask('{"cmd":"savestate","op":"save","slot":0}')
served(g)
seen["save"] = status()
files = glob.glob("**/state_*_slot00.pst", recursive=True)
seen["files"] = len(files)
break_resume_pc(files[0], 0x80000080)
ask('{"cmd":"write_bulk","addr":"0x80100000","hex":"%s"}' % ("A5" * 1024))
seen["before"] = region()
f0 = frame()
g = status()["generation"]
ask('{"cmd":"savestate","op":"load","slot":0}')
served(g)
seen["load"] = status()
seen["after"] = region()
seen["pc"] = json.loads(ask('{"cmd":"get_registers"}')).get("pc", "")
time.sleep(0.5)
seen["frames_after"] = frame() - f0
ask('{"cmd":"quit"}')
print(json.dumps(seen))
)PY";

TEST_F(SessionDir, AStateLoadThatFailsLateLeavesTheGameAsItWas) {
    make_exe_disc("exe.iso", 0x80010000u);
    write("broken.py", kBrokenLoad);
    const ProgramRun r = shell(
        "port=$(python3 -c \"import socket; s=socket.socket(); s.bind((\\\"127.0.0.1\\\", 0)); "
        "print(s.getsockname()[1])\"); env -u DISPLAY -u WAYLAND_DISPLAY ./psxvantro --disc exe.iso "
        "--bios bios/session_rom.bin --headless --debug-port $port > run.log 2>&1 & p=$!; "
        "python3 broken.py $port run.log > seen.json; wait $p",
        120);
    const std::string log = read_file(dir / "run.log"), text = read_file(dir / "seen.json");
    ASSERT_EQ(r.status, 0) << r.out << log;
    const nlohmann::json seen = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(seen.is_object()) << text << log;
    EXPECT_FALSE(seen.contains("gave_up")) << text << log;
    EXPECT_EQ(seen["files"], 1) << text;
    EXPECT_EQ(seen["save"]["last_ok"], 1) << text << log;
    // The state's own RAM differs from the game's when the load is asked for.
    EXPECT_NE(seen["at_save"], seen["before"]) << text;
    EXPECT_EQ(seen["load"]["last_ok"], 0) << text << log;
    EXPECT_EQ(seen["load"]["last_op"], "load") << text;
    EXPECT_EQ(seen["after"], seen["before"]) << "the failed load left the state's RAM behind\n" << text << log;
    EXPECT_NE(seen["pc"], "0x80000080") << text;
    EXPECT_GT(seen["frames_after"].get<int>(), 0) << "the game stopped after the failed load\n" << text << log;
    EXPECT_TRUE(has(log, "boot_state: reject restored resume pc=0x80000080")) << log;
    EXPECT_TRUE(has(log, "savestate: LOAD FAILED slot 0 ")) << log;
    EXPECT_TRUE(has(log, "psxvantro: Load failed slot 1")) << log;
    EXPECT_FALSE(has(log, "could not be put back")) << log;
}

}  // namespace
