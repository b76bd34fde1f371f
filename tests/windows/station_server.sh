# Sourced by the Windows road tests: station-sim.exe registered in the rig's
# prefix as the station server's local COM server (class id and ProgID), so
# that COM starts it on the plug-in's first connection, and taken out again.
# Expects rig_sh (wine-rig.sh) and a function fail MESSAGE.

station_clsid='{D7D34493-E6FD-11D4-97BA-00C0DFF6EEA1}'

winpath() {  # a path of this machine as wine's drive Z shows it
    local p=${1//\//\\}
    echo "Z:$p"
}

# register_station_server WIN_BIN WORK STOP_EVENT: the server runs on
# WORK/station.json and journals to WORK/journal.jsonl (wine reads no more than
# 260 characters of the command: one folder for the files). reg's output goes
# to WORK/reg.out.
register_station_server() {
    local server
    server="\"$(winpath "$1/station-sim.exe")\" --dir \"$(winpath "$2")\" --stop-event $3"
    "$rig_sh" run reg add "HKCR\\CLSID\\$station_clsid\\LocalServer32" /ve /d "$server" /f \
        >>"$2/reg.out" 2>&1 || fail "reg add of the class id"
    "$rig_sh" run reg add 'HKCR\VAVUzuvud.ServerAZSDCOM\CLSID' /ve /d "$station_clsid" /f \
        >>"$2/reg.out" 2>&1 || fail "reg add of the ProgID"
}

# unregister_station_server WIN_BIN STOP_EVENT: a server COM started inherits
# its client's standard handles, so it is stopped explicitly.
unregister_station_server() {
    "$rig_sh" run "$1/station-sim.exe" --stop "$2" >/dev/null 2>&1 || true
    "$rig_sh" run reg delete "HKCR\\CLSID\\$station_clsid" /f >/dev/null 2>&1 || true
    "$rig_sh" run reg delete 'HKCR\VAVUzuvud.ServerAZSDCOM' /f >/dev/null 2>&1 || true
}
