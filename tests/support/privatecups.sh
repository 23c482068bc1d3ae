#!/bin/sh
# A CUPS server of the tests' own, so printing can be tested through a real
# print system without touching the system's queues: its configuration,
# socket, logs and output folder live in FOLDER. Its queue "pdf", the default
# printer, writes each job as FOLDER/out/job.pdf. Three more queues print
# nothing: "refusing" does not accept jobs (as `cupsreject` leaves a queue),
# "stopped" is stopped (as `cupsdisable` leaves it), and "failing" goes to a
# backend of the tests' own that breaks down while printing, so CUPS stops
# the queue and keeps the job. Printers that take their time, through a
# backend of the tests' own: "slow" takes each job after
# PRIVATECUPS_SLOW_SECONDS (20 unless set when the server starts), "short"
# after 2 s, and "latefailing" fails after 3 s (the job is aborted). Jobs on
# "held" are held until someone releases them; "authenticated" wants a user
# name and password for every job, so CUPS holds the job for them;
# "guarded" does too, and cancelling its jobs wants the password of a user
# nobody is, so a cancel there always fails. A test
# picks one as its default printer with LPDEST=NAME.
#
# Usage: privatecups.sh start|stop|restart FOLDER
#        privatecups.sh forget FOLDER JOB
# restart stops the server and starts it again on the same state: queued
# jobs stay, as when the system's print server restarts. forget does the
# same but loses the job numbered JOB on the way, files and history, as a
# server whose spool was lost does.
# Clients reach it with CUPS_SERVER=FOLDER/cups.sock and
# CUPS_SERVERROOT=FOLDER/client.
#
# Run as root, cupsd runs its filters as the user lp; when lp cannot reach
# FOLDER (a build under /root, say), the parts the filters read (the queue's
# description and the spool) go to a private folder under /tmp instead.
set -eu

action=${1:-}
dir=${2:-}
forget=${3:-}
if [ -z "$dir" ] || { [ "$action" != start ] && [ "$action" != stop ] && [ "$action" != restart ] &&
    { [ "$action" != forget ] || [ -z "$forget" ]; }; }; then
    echo "usage: privatecups.sh start|stop|restart FOLDER, or forget FOLDER JOB" >&2
    exit 2
fi
cupsd=${CUPSD:-/usr/sbin/cupsd}

stopserver() {
    if [ -f "$dir/cupsd.pid" ]; then
        pid=$(cat "$dir/cupsd.pid")
        # Only our own server: the number may have been reused meanwhile.
        if [ "$(cat /proc/"$pid"/comm 2>/dev/null || true)" = cupsd ]; then
            kill "$pid" 2>/dev/null || true
            i=0
            while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do
                sleep 0.1
                i=$((i + 1))
            done
            kill -9 "$pid" 2>/dev/null || true
        fi
        rm -f "$dir/cupsd.pid"
    fi
}

stop() {
    stopserver
    if [ -f "$dir/elsewhere" ]; then
        rm -rf "$(cat "$dir/elsewhere")"
        rm -f "$dir/elsewhere"
    fi
}

runserver() {
    setsid "$cupsd" -f -c "$state/conf/cupsd.conf" -s "$state/conf/cups-files.conf" \
        </dev/null >>"$dir/log/cupsd.out" 2>&1 &
    echo $! >"$dir/cupsd.pid"

    i=0
    while [ ! -S "$socket" ]; do
        if [ $i -ge 100 ] || ! kill -0 "$(cat "$dir/cupsd.pid")" 2>/dev/null; then
            echo "privatecups: cupsd did not start" >&2
            cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
            stop
            exit 1
        fi
        sleep 0.1
        i=$((i + 1))
    done
}

if [ "$action" = stop ]; then
    stop
    exit 0
fi

if [ "$action" = restart ] || [ "$action" = forget ]; then
    dir=$(cd "$dir" && pwd)
    socket="$dir/cups.sock"
    state="$dir/state"
    [ -f "$dir/elsewhere" ] && state=$(cat "$dir/elsewhere")
    stopserver
    if [ "$action" = forget ]; then
        # The server drops a job whose control file is gone when it loads.
        rm -f "$state/spool/c$(printf %05d "$forget")" "$state/spool/d$(printf %05d "$forget")"-*
    fi
    rm -f "$socket"
    runserver
    echo "privatecups: running again in $dir"
    exit 0
fi

if [ ! -x "$cupsd" ]; then
    echo "privatecups: $cupsd is missing; scripts/deps test installs cups-daemon" >&2
    exit 1
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
stop
rm -rf "$dir/log" "$dir/out" "$dir/client" "$dir/state" "$dir/cups.sock"
umask 022
mkdir -p "$dir/log" "$dir/out" "$dir/client"

socket="$dir/cups.sock"
if [ ${#socket} -gt 100 ]; then
    echo "privatecups: the socket path is too long for a local socket: $socket" >&2
    exit 1
fi

state="$dir/state"
if [ "$(id -u)" = 0 ]; then
    mkdir -p "$state"
    if ! setpriv --reuid=lp --regid=lp --clear-groups -- test -x "$state"; then
        rmdir "$state"
        state=$(mktemp -d /tmp/brevanti-cups.XXXXXX)
        chmod 755 "$state"
        echo "$state" >"$dir/elsewhere"
    fi
fi
mkdir -p "$state/conf/ppd" "$state/spool/tmp" "$state/cache" "$state/run"

# The system's filters and helpers, and one backend more: a printer that
# takes the first bytes of a job and then fails (exit 4: stop the queue).
serverbin="$state/serverbin"
mkdir -p "$serverbin/backend"
for part in daemon driver filter notifier cgi-bin monitor; do
    [ -e "/usr/lib/cups/$part" ] && ln -sfn "/usr/lib/cups/$part" "$serverbin/$part"
done
cat >"$serverbin/backend/breakdown" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then
    echo 'direct breakdown "Unknown" "A printer that breaks down"'
    exit 0
fi
head -c 100 >/dev/null 2>&1 || true
echo "ERROR: the printer broke down while printing" >&2
exit 4
BACKEND
chmod 755 "$serverbin/backend/breakdown"
# delay:/SECONDS/take takes the job after SECONDS; delay:/SECONDS/fail
# fails it then (exit 1: the queue's error policy decides); delay:/SECONDS/auth
# asks then for credentials (exit 2), as a network printer that wants a
# password does.
cat >"$serverbin/backend/delay" <<'BACKEND'
#!/bin/sh
if [ $# -eq 0 ]; then
    echo 'direct delay "Unknown" "A printer that takes its time"'
    exit 0
fi
rest=${DEVICE_URI#delay:/}
seconds=${rest%%/*}
outcome=${rest#*/}
sleep "$seconds"
if [ "$outcome" = fail ]; then
    echo "ERROR: the printer failed after $seconds s" >&2
    exit 1
fi
if [ "$outcome" = auth ]; then
    echo "ATTR: auth-info-required=username,password" >&2
    exit 2
fi
if [ -n "${6:-}" ]; then cat "$6" >/dev/null; else cat >/dev/null; fi
exit 0
BACKEND
chmod 755 "$serverbin/backend/delay"

{
    echo "ServerRoot $state/conf"
    echo "RequestRoot $state/spool"
    echo "TempDir $state/spool/tmp"
    echo "CacheDir $state/cache"
    echo "StateDir $state/run"
    echo "AccessLog $dir/log/access_log"
    echo "ErrorLog $dir/log/error_log"
    echo "PageLog $dir/log/page_log"
    echo "ServerBin $serverbin"
    echo "DataDir /usr/share/cups"
    echo "FileDevice Yes"
    echo "PeerCred Off"
    if [ "$(id -u)" = 0 ]; then
        echo "User lp"
        echo "Group lp"
        echo "SystemGroup root"
    else
        echo "SystemGroup $(id -gn)"
    fi
} >"$state/conf/cups-files.conf"

cat >"$state/conf/cupsd.conf" <<CONF
Listen $socket
LogLevel warn
MaxLogSize 0
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
<Policy guarded>
  <Limit Cancel-Job Cancel-Jobs Cancel-My-Jobs Purge-Jobs CUPS-Authenticate-Job>
    AuthType Basic
    Require user brevanti-nobody
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF

cat >"$state/conf/printers.conf" <<CONF
<DefaultPrinter pdf>
Info PDF file
DeviceURI file://$dir/out/job.pdf
State Idle
Accepting Yes
Shared No
</DefaultPrinter>
<Printer refusing>
Info Not accepting jobs
DeviceURI file://$dir/out/refusing.pdf
State Idle
Accepting No
Shared No
</Printer>
<Printer stopped>
Info Stopped
DeviceURI file://$dir/out/stopped.pdf
State Stopped
StateMessage Stopped by the tests
Accepting Yes
Shared No
</Printer>
<Printer failing>
Info Breaks down while printing
DeviceURI breakdown:/
State Idle
Accepting Yes
Shared No
</Printer>
<Printer slow>
Info Takes each job after a long while
DeviceURI delay:/${PRIVATECUPS_SLOW_SECONDS:-20}/take
State Idle
Accepting Yes
Shared No
</Printer>
<Printer short>
Info Takes each job after 2 s
DeviceURI delay:/2/take
State Idle
Accepting Yes
Shared No
</Printer>
<Printer latefailing>
Info Fails each job after 3 s
DeviceURI delay:/3/fail
State Idle
ErrorPolicy abort-job
Accepting Yes
Shared No
</Printer>
<Printer held>
Info Holds every job until it is released
DeviceURI file://$dir/out/held.pdf
State Idle
Accepting Yes
Shared No
Option job-hold-until indefinite
</Printer>
<Printer authenticated>
Info Wants a user name and password for every job
DeviceURI delay:/0/auth
AuthInfoRequired username,password
State Idle
Accepting Yes
Shared No
</Printer>
<Printer guarded>
Info Wants a password for every job and for cancelling one
DeviceURI delay:/0/auth
AuthInfoRequired username,password
OpPolicy guarded
State Idle
Accepting Yes
Shared No
</Printer>
CONF

# An A4 queue whose jobs pass the PDF filter and come out as PDF.
cat >"$state/conf/ppd/pdf.ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PDFFILE.PPD"
*Manufacturer: "Generic"
*Product: "(PDF file)"
*ModelName: "PDF file"
*ShortNickName: "PDF file"
*NickName: "PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Page Region: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea Letter/Letter: "0 0 612 792"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/Letter: "612 792"
PPD
for queue in refusing stopped failing slow short latefailing held authenticated guarded; do
    cp "$state/conf/ppd/pdf.ppd" "$state/conf/ppd/$queue.ppd"
done

echo "ServerName $socket" >"$dir/client/client.conf"

runserver
echo "privatecups: running in $dir"
