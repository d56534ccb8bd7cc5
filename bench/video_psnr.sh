#!/bin/sh
# PSNR of --video files against the lossless .mkv of the same size, in RGB, per scene (the
# lossless file's chapters) and over the whole run: what --video-chroma, --video-for and the
# encoders cost the picture.
#
#   bench/video_psnr.sh LOSSLESS.mkv FILE...
#
# Each FILE is decoded as a player does (BT.709, limited range, the colour samples where its
# stream says they sit, upsampled bicubically) and compared with the lossless file frame by frame;
# both must have the same size and frame rate (make them with the same --video-height, --fps,
# --fps-mode and --escape-at). A scene's PSNR comes from the mean squared error over its frames.
set -eu
lossless=$1
shift
fps=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$lossless")
# Chapter starts and titles: "START TITLE" lines.
chapters=$(ffprobe -v error -show_entries chapter=start_time:chapter_tags=title -of csv=p=0 \
    "$lossless" | sed 's/,/ /')
printf '%-28s' file
echo "$chapters" | while read -r start title; do printf '%16s' "$title"; done
printf '%10s\n' all
for file in "$@"; do
    stats=$(mktemp)
    # The 5.1 scale filter does not read the stream's chroma location: it is given.
    case $(ffprobe -v error -select_streams v:0 -show_entries stream=chroma_location -of csv=p=0 "$file") in
        center) siting=:in_h_chr_pos=128:in_v_chr_pos=128 ;;
        left) siting=:in_h_chr_pos=0:in_v_chr_pos=128 ;;
        *) siting= ;;
    esac
    ffmpeg -v error -nostdin -i "$file" -i "$lossless" -filter_complex \
        "[0:v]settb=1/1000,setpts=N,scale=flags=bicubic+accurate_rnd+full_chroma_int:in_range=tv$siting,format=gbrp[a];\
[1:v]settb=1/1000,setpts=N,format=gbrp[b];[a][b]psnr=stats_file=$stats:shortest=1" -fps_mode passthrough -f null - 2>&1 |
        grep -v -e 'non monotonically increasing dts' -e 'Last message repeated' >&2 || true
    printf '%-28s' "$(basename "$file")"
    # Per frame: n:N mse_avg:M ...; frame N starts at (N-1)/fps.
    awk -v fps="$fps" -v chapters="$chapters" '
        BEGIN {
            split(fps, r, "/"); rate = r[1] / (r[2] ? r[2] : 1)
            n = split(chapters, lines, "\n")
            for (i = 1; i <= n; ++i) { split(lines[i], f, " "); start[i] = f[1] }
        }
        {
            split($1, a, ":"); split($2, m, ":")
            t = (a[2] - 1) / rate; c = 1
            for (i = 1; i <= n; ++i) if (t + 1e-6 >= start[i]) c = i
            sum[c] += m[2]; count[c]++; all += m[2]; frames++
        }
        function psnr(mse) { return mse > 0 ? 10 * log(255 * 255 / mse) / log(10) : 99 }
        END {
            for (i = 1; i <= n; ++i)
                printf "%16s", count[i] ? sprintf("%.2f", psnr(sum[i] / count[i])) : "-"
            printf "%10.2f\n", psnr(all / frames)
        }' "$stats"
    rm -f "$stats"
done
