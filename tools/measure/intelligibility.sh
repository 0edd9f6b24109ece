#!/usr/bin/env bash
# How many words a speech recogniser loses through the talk box, per speaker and per source mode
# and program, beside the dry voice; and, in VOICE mode (with its look-ahead and live), how late each
# sentence starts and ends.
#
# usage: tools/measure/intelligibility.sh [--all] [--quick] [--speakers "a b"] [--only "MODE PROGRAM,..."]
#                                        [--keep DIR]
#   --all       every program in every source mode (default: TALK and PURE in each mode); LIVE is
#               VOICE with its live switch on (no look-ahead)
#   --only      these conditions only, beside the dry voice, e.g. --only "VOICE TALK,SIDECHAIN PURE"
#   --quick     one speaker, two sentences, the dry voice and VOICE TALK: a check that it runs
#   --speakers  a subset of: espeak-f espeak-m flite-slt flite-rms flite-awb hts-slt festival-kal alsa-f
#   --keep DIR  keep the voices and renders in DIR
#
# The speakers are made here, from Debian's packages: espeak-ng's formant voices (a woman's and a
# man's), flite's statistical voices (slt, a woman; rms and awb, men), festival's HMM voice (slt)
# and its diphone voice (kal, a man, cut from recordings), each speaking resources/speech/
# sentences.txt; and the woman recorded saying the channel names in alsa-utils' test sounds
# (resources/speech/recorded.txt). Each sentence is rendered alone at 44.1 kHz with scale FREE:
# VOICE sings the internal oscillator, SIDECHAIN shapes a 110 Hz sawtooth, MIDI the synthesiser
# holding A2; beside them, mda TalkBox (mda-lv2, through lilv's lv2apply) shapes the same sawtooth.
# pocketsphinx (US English) hears each render at 16 kHz, choosing among the words of
# its sentence set only (see vocabulary below); "words lost" is the word error rate in %
# (substitutions, deletions and insertions against the words spoken). Files are made without
# dither, so the figures repeat.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUORAMEL_BUILD:-$root/build}

all=0 quick=0 keep="" only=""
speakers="espeak-f espeak-m flite-slt flite-rms flite-awb hts-slt festival-kal alsa-f"
while [ $# -gt 0 ]; do
    case "$1" in
        --all) all=1 ;;
        --quick) quick=1 ;;
        --speakers) speakers=$2; shift ;;
        --keep) keep=$2; shift ;;
        --only) only=$2; shift ;;
        *) echo "intelligibility.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
    shift
done

if [ "${QUORAMEL_SKIP_SETUP:-0}" != 1 ]; then
    bash "$root/tools/install-deps.sh" >/dev/null
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target quoramel-render quoramel-phrase-timing >/dev/null
fi
render=$build/tools/quoramel-render
timing=$build/tools/quoramel-phrase-timing

conditions=("dry" "mda TalkBox" "VOICE TALK" "VOICE PURE" "LIVE TALK" "LIVE PURE" "SIDECHAIN TALK" "SIDECHAIN PURE"
            "MIDI TALK" "MIDI PURE")
if [ $all = 1 ]; then
    conditions=("dry" "mda TalkBox")
    for mode in VOICE LIVE SIDECHAIN MIDI; do
        for program in PURE TALK SHINE RETRO ROBO; do conditions+=("$mode $program"); done
    done
fi
if [ -n "$only" ]; then
    IFS=, read -r -a chosen <<< "$only"
    conditions=("dry" "${chosen[@]}")
fi
sentences=$root/resources/speech/sentences.txt
limit=1000
if [ $quick = 1 ]; then
    speakers="flite-slt" limit=2 conditions=("dry" "VOICE TALK")
fi

work=${keep:-$(mktemp -d)}
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT
model=/usr/share/pocketsphinx/model/en-us

# The recogniser's vocabulary and grammar: the words of one sentence set, with their
# pronunciations from the model's dictionary, and a bigram language model of the set (absolute
# discounting by 0.5, backing off to the words alone), so that any order of the words can be
# heard, the sentences' own orders most readily.
vocabulary() { # text file, output prefix
    tr ' ' '\n' < "$1" | grep -v '^$' | sort -u > "$2.words"
    awk 'NR == FNR { w[$1] = 1; next } { k = $1; sub(/\(.*\)$/, "", k); if (k in w) print }' \
        "$2.words" "$model/cmudict-en-us.dict" > "$2.dic"
    if missing=$(cut -d' ' -f1 "$2.dic" | sed 's/(.*//' | sort -u | comm -13 - "$2.words") && [ -n "$missing" ]; then
        echo "intelligibility.sh: $1 has words the recogniser cannot say: $missing" >&2
        exit 1
    fi
    LC_ALL=C awk '
        { n = split("<s> " $0 " </s>", w, " ")
          for (i = 1; i <= n; i++) {
              if (!(w[i] in uni)) uni[w[i]] = 0
              if (i > 1) { uni[w[i]]++; total++ }
              if (i < n) { pair[w[i] " " w[i + 1]]++; context[w[i]]++ } } }
        END {
          D = 0.5
          for (u in uni) p[u] = u == "<s>" ? 0 : uni[u] / total
          for (b in pair) { split(b, x, " "); followers[x[1]]++; covered[x[1]] += p[x[2]] }
          for (u in uni) words++
          for (b in pair) pairs++
          printf "\\data\\\nngram 1=%d\nngram 2=%d\n\n\\1-grams:\n", words, pairs
          for (u in uni) {
              backoff = u in context ? log((D * followers[u] / context[u]) / (1 - covered[u] + 1e-9)) / log(10) : 0
              printf "%.4f %s %.4f\n", u == "<s>" ? -99 : log(p[u]) / log(10), u, backoff }
          printf "\n\\2-grams:\n"
          for (b in pair) { split(b, x, " "); printf "%.4f %s\n", log((pair[b] - D) / context[x[1]]) / log(10), b }
          printf "\n\\end\\\n" }' "$1" > "$2.arpa"
}

# One sentence spoken by one speaker, as a mono 24-bit WAV at 44.1 kHz, peaking at -6 dBFS.
speak() { # speaker, text, output
    local raw="$3.raw.wav"
    case "$1" in
        espeak-f) espeak-ng -v en-us+f3 -s 150 -w "$raw" "$2" ;;
        espeak-m) espeak-ng -v en-us+m3 -s 150 -w "$raw" "$2" ;;
        flite-slt|flite-rms|flite-awb) flite -voice "${1#flite-}" -t "$2" -o "$raw" ;;
        hts-slt) echo "$2" | text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -o "$raw" 2>/dev/null ;;
        festival-kal) echo "$2" | text2wave -eval '(voice_kal_diphone)' -o "$raw" 2>/dev/null ;;
        alsa-f) cp "/usr/share/sounds/alsa/$2.wav" "$raw" ;;
        *) echo "intelligibility.sh: no speaker '$1'" >&2; exit 2 ;;
    esac
    sox -D "$raw" -r 44100 -c 1 -b 24 "$3" gain -n -6 2>/dev/null
    rm -f "$raw"
}

# A110 held for a minute, for MIDI mode.
printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\16\0\220\55\144\203\302\100\200\55\0\0\377\57\0' > "$work/held.mid"

# Renders one sentence in one condition and prints the recogniser's words.
hear() { # voice.wav, condition, prefix of the vocabulary, output base
    local voice=$1 mode=${2% *} program=${2#* } out=$4
    if [ "$2" = dry ]; then
        cp "$voice" "$out.wav"
    elif [ "$2" = "mda TalkBox" ]; then
        # The classic open talk box, as a yardstick: the same sawtooth on its left input as the
        # carrier, the voice on its right, at its default settings.
        sox -n -r 44100 -b 24 "$out.saw.wav" synth "$(soxi -D "$voice")" sawtooth 110 gain -n -10
        sox -M "$out.saw.wav" "$voice" "$out.in.wav"
        lv2apply -i "$out.in.wav" -o "$out.wav" -c carrier 1 http://drobilla.net/plugins/mda/TalkBox >/dev/null 2>&1
        rm -f "$out.saw.wav" "$out.in.wav"
    else
        local args=(--voice "$voice" --set "program=$program" --set scale=FREE --align -o "$out.wav")
        case "$mode" in
            LIVE) args+=(--set mode=VOICE --set live=on) ;;
            *) args+=(--set "mode=$mode" --set live=off) ;;
        esac
        case "$mode" in
            SIDECHAIN) sox -n -r 44100 -b 24 "$out.saw.wav" synth "$(soxi -D "$voice")" sawtooth 110 gain -n -10
                       args+=(--sidechain "$out.saw.wav") ;;
            MIDI) args+=(--midi "$work/held.mid") ;;
        esac
        "$render" "${args[@]}" >/dev/null 2>&1
        rm -f "$out.saw.wav"
        [ "$mode" = VOICE ] || [ "$mode" = LIVE ] && "$timing" "$voice" "$out.wav" > "$out.timing"
    fi
    sox -D "$out.wav" -r 16000 -c 1 -b 16 "$out.16k.wav" gain -n -3 2>/dev/null
    pocketsphinx_continuous -infile "$out.16k.wav" -lm "$3.arpa" -dict "$3.dic" -logfn /dev/null 2>/dev/null \
        | tr '\n' ' ' | sed 's/  */ /g; s/^ //; s/ $//'
    echo
}

# Word errors: Levenshtein distance between the words said and heard, summed, over the words said.
score() { # said, heard
    awk 'NR == FNR { said[FNR] = $0; next }
         { n = split(said[FNR], r, " "); m = split($0, h, " ")
           for (i = 0; i <= n; i++) d[i, 0] = i
           for (j = 0; j <= m; j++) d[0, j] = j
           for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) {
               c = d[i-1, j-1] + (r[i] != h[j])
               if (d[i-1, j] + 1 < c) c = d[i-1, j] + 1
               if (d[i, j-1] + 1 < c) c = d[i, j-1] + 1
               d[i, j] = c }
           errors += d[n, m]; words += n }
         END { printf "%.1f", 100 * errors / words }' "$1" "$2"
}

export -f hear speak
export render timing work

printf '%-16s' "words lost (%)"
for s in $speakers; do printf '%14s' "$s"; done
echo
declare -A lost
for s in $speakers; do
    dir=$work/$s
    mkdir -p "$dir"
    if [ "$s" = alsa-f ]; then
        head -n "$limit" "$root/resources/speech/recorded.txt" | cut -d' ' -f2- > "$dir/said.txt"
        head -n "$limit" "$root/resources/speech/recorded.txt" | cut -d' ' -f1 > "$dir/lines.txt"
    else
        head -n "$limit" "$sentences" > "$dir/said.txt"
        cp "$dir/said.txt" "$dir/lines.txt"
    fi
    vocabulary "$dir/said.txt" "$dir/vocab"
    n=0
    while IFS= read -r line; do
        n=$((n + 1))
        speak "$s" "$line" "$dir/voice-$n.wav" < /dev/null
    done < "$dir/lines.txt"
    for c in "${conditions[@]}"; do
        tag=${c// /-}
        seq 1 "$n" | xargs -P 2 -I{} bash -c 'hear "$0" "$1" "$2" "$3" > "$3.heard"' \
            "$dir/voice-{}.wav" "$c" "$dir/vocab" "$dir/$tag-{}"
        for i in $(seq 1 "$n"); do cat "$dir/$tag-$i.heard"; done > "$dir/$tag.heard"
        lost[$s,$c]=$(score "$dir/said.txt" "$dir/$tag.heard")
    done
done
for c in "${conditions[@]}"; do
    printf '%-16s' "$c"
    for s in $speakers; do printf '%14s' "${lost[$s,$c]}"; done
    echo
done

# VOICE mode's timing, with its look-ahead and live: each sentence's start and end, render minus voice.
echo
printf '%-16s' "VOICE timing"
for s in $speakers; do printf '%14s' "$s"; done
echo
for c in "${conditions[@]}"; do
    [ "${c% *}" = VOICE ] || [ "${c% *}" = LIVE ] || continue
    for what in "onset median" "onset worst" "end median"; do
        label=${c#* }
        [ "${c% *}" = LIVE ] && label="LIVE $label"
        printf '%-16s' "$label $what"
        for s in $speakers; do
            column=2
            [ "${what%% *}" = end ] && column=5
            values=$(cat "$work/$s/${c// /-}"-*.timing | awk -v c=$column '{ print $c + 0 }' | sort -g)
            if [ "${what#* }" = worst ]; then v=$(echo "$values" | tail -n 1)
            else v=$(echo "$values" | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }')
            fi
            printf '%11s ms' "$v"
        done
        echo
    done
done
