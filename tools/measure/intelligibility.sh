#!/usr/bin/env bash
# How many words a speech recogniser loses through the talk box, per speaker and per source mode
# and program, beside the dry voice and beyond the dry voice shifted as the program shifts its
# formants; and, in VOICE mode (with its look-ahead and live), how late each sentence starts and ends.
#
# usage: tools/measure/intelligibility.sh [--all] [--quick] [--speakers "a b"] [--only "MODE PROGRAM,..."]
#                                        [--keep DIR]
#   --all       every program in every source mode (default: TALK and PURE in each mode); LIVE is
#               VOICE with its live switch on (no look-ahead)
#   --only      these conditions only, beside the dry voice, e.g. --only "VOICE TALK,SIDECHAIN PURE"
#   --quick     one speaker, two sentences, the dry voice and VOICE TALK: a check that it runs
#   --speakers  a subset of: espeak-f espeak-m flite-slt flite-rms flite-awb hts-slt festival-kal alsa-f kde-m
#   --keep DIR  keep the voices and renders in DIR
#   --carrier HZ  the sawtooth's pitch for SIDECHAIN and mda TalkBox (default 110)
#
# The speakers are made here, from Debian's packages: espeak-ng's formant voices (a woman's and a
# man's), flite's statistical voices (slt, a woman; rms and awb, men), festival's HMM voice (slt)
# and its diphone voice (kal, a man, cut from recordings), each speaking resources/speech/
# sentences.txt; the woman recorded saying the channel names in alsa-utils' test sounds
# (resources/speech/recorded.txt); and the man recorded saying the words of KDE's stamp toy,
# ktuberling (resources/speech/recorded-man.txt). Each sentence is rendered alone at 44.1 kHz with
# scale FREE: VOICE sings the internal oscillator, SIDECHAIN shapes a 110 Hz sawtooth, MIDI the
# synthesiser holding A2; beside them, mda TalkBox (mda-lv2, through lilv's lv2apply) shapes the same
# sawtooth. pocketsphinx (US English) hears each render at 16 kHz. Its main figure takes a flat word
# list: every word of all the sets, all equally likely, so that only the sound decides (a language
# model fills in what the sound lost). A second table hears each set with a bigram model of its own
# sentences, the measure's earlier form. "Words lost" is the word error rate in % (substitutions,
# deletions and insertions against the words spoken).
#
# The recogniser hears a longer or shorter vocal tract as other words, where a listener adapts: a
# program that moves the formants by S semitones is judged against the dry voice resampled by
# 2^(S / 12) (sox speed), and the loss beyond that shifted dry voice is its figure. Files are made
# without dither, so the figures repeat.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUORAMEL_BUILD:-$root/build}

all=0 quick=0 keep="" only="" carrier=110
speakers="espeak-f espeak-m flite-slt flite-rms flite-awb hts-slt festival-kal alsa-f kde-m"
while [ $# -gt 0 ]; do
    case "$1" in
        --all) all=1 ;;
        --quick) quick=1 ;;
        --speakers) speakers=$2; shift ;;
        --keep) keep=$2; shift ;;
        --only) only=$2; shift ;;
        --carrier) carrier=$2; shift ;;
        *) echo "intelligibility.sh: unknown argument '$1'" >&2; exit 2 ;;
    esac
    shift
done

if [ "${QUORAMEL_SKIP_SETUP:-0}" != 1 ]; then
    bash "$root/tools/install-deps.sh" measure >/dev/null
    bash "$root/tools/configure-shared-build.sh" "$build"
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

# The words of a text file, one a line, with their pronunciations from the model's dictionary.
dictionary() { # text file, output prefix
    tr ' ' '\n' < "$1" | grep -v '^$' | sort -u > "$2.words"
    awk 'NR == FNR { w[$1] = 1; next } { k = $1; sub(/\(.*\)$/, "", k); if (k in w) print }' \
        "$2.words" "$model/cmudict-en-us.dict" > "$2.dic"
    if missing=$(cut -d' ' -f1 "$2.dic" | sed 's/(.*//' | sort -u | comm -13 - "$2.words") && [ -n "$missing" ]; then
        echo "intelligibility.sh: $1 has words the recogniser cannot say: $missing" >&2
        exit 1
    fi
}

# The flat word list: every word of the text file, all equally likely, in any order.
flatModel() { # text file, output prefix
    dictionary "$1" "$2"
    awk '{ w[NR] = $1 } END {
          printf "\\data\\\nngram 1=%d\n\n\\1-grams:\n", NR + 2
          printf "-99 <s> 0\n%.4f </s> 0\n", log(1 / (NR + 1)) / log(10)
          for (i = 1; i <= NR; i++) printf "%.4f %s 0\n", log(1 / (NR + 1)) / log(10), w[i]
          printf "\n\\end\\\n" }' "$2.words" > "$2.arpa"
}

# A bigram model of one sentence set (absolute discounting by 0.5, backing off to the words
# alone), so that any order of its words can be heard, the sentences' own orders most readily.
bigramModel() { # text file, output prefix
    dictionary "$1" "$2"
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

# How far each program moves the formants, in semitones (ProgramVoicings.cpp: RETRO and ROBO take
# TALK's), and the dry reference a condition is judged against.
declare -A formantShift=([PURE]=0 [TALK]=-1.85 [SHINE]=2.1 [RETRO]=-1.85 [ROBO]=-1.85)
referenceOf() { # condition
    local program=${1##* }
    case "$1" in
        dry*|"mda TalkBox") echo dry ;;
        *) [ "${formantShift[$program]}" = 0 ] && echo dry || echo "dry ${formantShift[$program]}" ;;
    esac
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
        kde-m) sox "/usr/share/ktuberling/sounds/en/$2.ogg" "$raw" ;;
        *) echo "intelligibility.sh: no speaker '$1'" >&2; exit 2 ;;
    esac
    sox -D "$raw" -r 44100 -c 1 -b 24 "$3" gain -n -6 2>/dev/null
    rm -f "$raw"
}

# A110 held for a minute, for MIDI mode.
printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\16\0\220\55\144\203\302\100\200\55\0\0\377\57\0' > "$work/held.mid"

# Renders one sentence in one condition and writes what the recogniser hears, with the flat word
# list to OUT.flat and with the set's bigram model to OUT.bigram.
hear() { # voice.wav, condition, prefix of the set's model, output base
    local voice=$1 mode=${2% *} program=${2#* } out=$4
    if [ "$2" = dry ]; then
        cp "$voice" "$out.wav"
    elif [ "$mode" = dry ]; then
        sox -D "$voice" "$out.wav" speed "$(awk -v s="$program" 'BEGIN { print 2 ^ (s / 12) }')" 2>/dev/null
    elif [ "$2" = "mda TalkBox" ]; then
        # The classic open talk box, as a yardstick: the same sawtooth on its left input as the
        # carrier, the voice on its right, at its default settings.
        sox -n -r 44100 -b 24 "$out.saw.wav" synth "$(soxi -D "$voice")" sawtooth "$carrier" gain -n -10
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
            SIDECHAIN) sox -n -r 44100 -b 24 "$out.saw.wav" synth "$(soxi -D "$voice")" sawtooth "$carrier" gain -n -10
                       args+=(--sidechain "$out.saw.wav") ;;
            MIDI) args+=(--midi "$work/held.mid") ;;
        esac
        "$render" "${args[@]}" >/dev/null 2>&1
        rm -f "$out.saw.wav"
        [ "$mode" = VOICE ] || [ "$mode" = LIVE ] && "$timing" "$voice" "$out.wav" > "$out.timing"
    fi
    sox -D "$out.wav" -r 16000 -c 1 -b 16 "$out.16k.wav" gain -n -3 2>/dev/null
    local lm
    for lm in flat bigram; do
        local prefix=$work/flat
        [ $lm = bigram ] && prefix=$3
        pocketsphinx_continuous -infile "$out.16k.wav" -lm "$prefix.arpa" -dict "$prefix.dic" -logfn /dev/null 2>/dev/null \
            | tr '\n' ' ' | sed 's/  */ /g; s/^ //; s/ $//' > "$out.$lm"
        echo >> "$out.$lm"
    done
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
export render timing work carrier

# The shifted dry voices the chosen programs are judged against, heard first.
for c in "${conditions[@]}"; do
    r=$(referenceOf "$c")
    [ "$r" = dry ] || printf '%s\n' "${conditions[@]}" | grep -qxF "$r" || conditions=("${conditions[0]}" "$r" "${conditions[@]:1}")
done

# The flat word list: the words of every set.
{ cat "$sentences"; cut -d' ' -f2- "$root/resources/speech/recorded.txt"; cut -d' ' -f2- "$root/resources/speech/recorded-man.txt"; } > "$work/all.txt"
flatModel "$work/all.txt" "$work/flat"

declare -A lost
for s in $speakers; do
    dir=$work/$s
    mkdir -p "$dir"
    case "$s" in
        alsa-f) list=$root/resources/speech/recorded.txt ;;
        kde-m) list=$root/resources/speech/recorded-man.txt ;;
        *) list= ;;
    esac
    if [ -n "$list" ]; then
        head -n "$limit" "$list" | cut -d' ' -f2- > "$dir/said.txt"
        head -n "$limit" "$list" | cut -d' ' -f1 > "$dir/lines.txt"
    else
        head -n "$limit" "$sentences" > "$dir/said.txt"
        cp "$dir/said.txt" "$dir/lines.txt"
    fi
    bigramModel "$dir/said.txt" "$dir/vocab"
    n=0
    while IFS= read -r line; do
        n=$((n + 1))
        speak "$s" "$line" "$dir/voice-$n.wav" < /dev/null
    done < "$dir/lines.txt"
    for c in "${conditions[@]}"; do
        tag=${c// /}
        seq 1 "$n" | xargs -P 2 -I{} bash -c 'hear "$0" "$1" "$2" "$3"' "$dir/voice-{}.wav" "$c" "$dir/vocab" "$dir/$tag-{}"
        for lm in flat bigram; do
            for i in $(seq 1 "$n"); do cat "$dir/$tag-$i.$lm"; done > "$dir/$tag.$lm"
            lost[$s,$c,$lm]=$(score "$dir/said.txt" "$dir/$tag.$lm")
        done
    done
done

# A table per model: each condition's words lost and, behind a render's, the points beyond its
# reference (the dry voice, shifted as its program shifts the formants).
for lm in flat bigram; do
    if [ $lm = flat ]; then
        echo "words lost (%), flat word list; in brackets, points beyond the dry voice shifted as the program shifts formants"
    else
        echo
        echo "words lost (%), each set with a bigram model of its own sentences"
    fi
    printf '%-16s' ""
    for s in $speakers; do printf '%14s' "$s"; done
    echo
    for c in "${conditions[@]}"; do
        label=$c
        [ "${c%% *}" = dry ] && [ "$c" != dry ] && label="dry ${c#* } st"
        printf '%-16s' "$label"
        r=$(referenceOf "$c")
        for s in $speakers; do
            v=${lost[$s,$c,$lm]}
            if [ "${c%% *}" = dry ]; then printf '%14s' "$v"
            else printf '%14s' "$v ($(awk -v a="$v" -v b="${lost[$s,$r,$lm]}" 'BEGIN { printf "%+.1f", a - b }'))"
            fi
        done
        echo
    done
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
            values=$(cat "$work/$s/${c// /}"-*.timing | awk -v c=$column '{ print $c + 0 }' | sort -g)
            if [ "${what#* }" = worst ]; then v=$(echo "$values" | tail -n 1)
            else v=$(echo "$values" | awk '{ a[NR] = $1 } END { print (NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) }')
            fi
            printf '%11s ms' "$v"
        done
        echo
    done
done
