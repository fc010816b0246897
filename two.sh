#!/bin/bash
i=$1
H=/tmp/prof/crash/k$i; rm -rf $H; mkdir -p $H/.local/share/Zoqari $H/.config $H/.cache $H/.run $H/Games; chmod 700 $H/.run $H/.local/share/Zoqari
printf '2577\nsleep\n%s\n' "$(hostname)" > $H/.local/share/Zoqari/zoqari.lock
export HOME=$H XDG_DATA_HOME=$H/.local/share XDG_CONFIG_HOME=$H/.config XDG_CACHE_HOME=$H/.cache XDG_RUNTIME_DIR=$H/.run QT_QPA_PLATFORM=offscreen ZQ_TEST_EXIT_CODE=0
url=$(cat /tmp/prof/url)
export ZQ_UPDATE_HOST=$url ZQ_STORE_HOST=$url ZQ_API_HOST=$url ZQ_IMAGE_HOST=$url
timeout 120 /work/main/build/src/zoqari > /dev/null 2>&1; echo "$i rc=$?"
