# For the kernels of tests/kernel/kernels whose module-build tree and image
# are prebuilt in ../shared/kernels beside the clone; sourced.

# prebuilt_kernel DIR NAME VARS WHAT: sets KREL (3.10.108), KDIR and IMAGE
# from $VARS_KDIR and $VARS_IMAGE when either is set, else from
# ../shared/kernels/NAME beside the clone, unpacked into DIR once per
# version of its files. Without either it writes into DIR/skip.txt that
# WHAT was not booted, and the kernel's tests skip.
prebuilt_kernel() {
    local dir=$1 shared=$KELVOR_ROOT/../shared/kernels/$2 kdir_var=$3_KDIR image_var=$3_IMAGE
    KREL=3.10.108
    if [ -n "${!kdir_var:-}${!image_var:-}" ]; then
        KDIR=${!kdir_var:-}
        IMAGE=${!image_var:-}
    elif [ -f "$shared/kbuild-$KREL.tar.xz" ] && [ -f "$shared/vmlinux-$KREL.xz" ]; then
        KDIR=$dir/kbuild-$KREL
        IMAGE=$dir/vmlinux
        local stamp
        stamp=$(ls -l --time-style=+%s "$shared/kbuild-$KREL.tar.xz" "$shared/vmlinux-$KREL.xz")
        if [ "$(cat "$dir/unpacked.txt" 2>/dev/null)" != "$stamp" ]; then
            rm -rf "$KDIR" "$IMAGE"
            tar -xJf "$shared/kbuild-$KREL.tar.xz" -C "$dir"
            xz -dc "$shared/vmlinux-$KREL.xz" > "$IMAGE"
            echo "$stamp" > "$dir/unpacked.txt"
        fi
    else
        echo "$4 was not booted: no shared/kernels/$2 beside the clone" \
            "(or ${kdir_var} and _IMAGE)" > "$dir/skip.txt"
        return 0
    fi
    [ -f "$KDIR/Makefile" ] || { echo "no module-build tree in $KDIR"; return 1; }
    [ -f "$IMAGE" ] || { echo "no kernel image $IMAGE"; return 1; }
}
