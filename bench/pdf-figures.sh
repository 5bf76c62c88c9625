#!/usr/bin/env bash
# The PDF figures, measured side by side in one run:
#  - text: pages of known English (and Japanese) text, rendered, put into a
#    photograph at a slant with quadrata-cli's own perspective warp, blurred
#    and noised, then straightened by quadrata-cli --pdf --ocr; the character
#    error rate of pdftotext against the known text, beside the tesseract
#    command's on the same made page;
#  - the real phone photos in ../shared/docphotos (no known text): the text
#    layer beside the tesseract command's text for the same page;
#  - qpdf --check, and pdfimages -j against the run's JPEG outputs;
#  - speed: assembling a 100-page PDF from made JPEGs (quadrata-cli --resume
#    --pdf) against img2pdf on the same files, and OCR per page on one core
#    against the tesseract command (OMP_THREAD_LIMIT=1), as ratios.
# Usage: bench/pdf-figures.sh [BUILD_DIR] [WORK_DIR]
# Needs qpdf, poppler-utils, tesseract-ocr-eng/-jpn, ImageMagick and, for the
# speed figure only, img2pdf (apt-get install img2pdf).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
work=${2:-$(mktemp -d)}
cli="$build/cli/quadrata-cli"
docphotos="$here/../../shared/docphotos"
mkdir -p "$work" && cd "$work"
echo "work folder: $work"

cer() { # cer KNOWN FOUND [ignore-spaces]: Levenshtein distance / known length
  python3 - "$@" <<'PY'
import sys, re
a = open(sys.argv[1], encoding='utf-8').read(); b = open(sys.argv[2], encoding='utf-8').read()
if len(sys.argv) > 3: a, b = re.sub(r'\s+', '', a), re.sub(r'\s+', '', b)
else: a, b = re.sub(r'\s+', ' ', a).strip(), re.sub(r'\s+', ' ', b).strip()
prev = list(range(len(b) + 1))
for i, ca in enumerate(a, 1):
    cur = [i]
    for j, cb in enumerate(b, 1):
        cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
    prev = cur
print(f"{100.0 * prev[-1] / max(1, len(a)):.2f}")
PY
}

# --- pages of known text, photographed and straightened ------------------
corners="1250,180 2850,330 1000,2850 3050,2700"
mkdir -p photos made
for t in "$here"/pdf-text/*.txt; do
  name=$(basename "$t" .txt)
  font=DejaVu-Serif; [[ $name == ja* ]] && font=IPAGothic
  width=80; [[ $name == ja* ]] && width=46
  text=$(python3 -c "import sys, textwrap; print('\n'.join(textwrap.wrap(open(sys.argv[1], encoding='utf-8').read(), int(sys.argv[2]))))" "$t" $width)
  convert -size 2480x3508 xc:white -font "$font" -pointsize 40 -interline-spacing 18 -fill black \
    -annotate +190+260 "$text" "photos/$name-page.png"
  "$cli" "photos/$name-page.png" -o "photos/$name-flat.png" --model perspective --size 4000x3000 \
    --corners "$corners" --background 5A5446 --force 2>/dev/null
  convert "photos/$name-flat.png" -blur 0x1.2 -attenuate 0.35 +noise Gaussian -quality 88 "photos/$name.jpg"
done
for lang in eng jpn; do
  prefix=en; [[ $lang == jpn ]] && prefix=ja
  "$cli" photos/$prefix?.jpg -o made --model perspective --subject "$corners" --real-size 210x297mm \
    --long-side 3508 --pdf "text-$lang.pdf" --ocr $lang --force
done

echo; echo "== text layer: character error rate against the known text (%) =="
printf '%-6s %10s %16s\n' page pdftotext "tesseract command"
for lang in eng jpn; do
  prefix=en; ignore=; [[ $lang == jpn ]] && prefix=ja && ignore=nospace
  n=1
  for t in "$here"/pdf-text/$prefix?.txt; do
    name=$(basename "$t" .txt)
    pdftotext -f $n -l $n "text-$lang.pdf" "made/$name.pdftotext.txt"
    OMP_THREAD_LIMIT=1 tesseract "made/$name.jpg" "made/$name.tess" -l $lang --dpi 300 2>/dev/null
    printf '%-6s %10s %16s\n' "$name" "$(cer "$t" "made/$name.pdftotext.txt" $ignore)" \
      "$(cer "$t" "made/$name.tess.txt" $ignore)"
    n=$((n + 1))
  done
done

echo; echo "== qpdf --check and pdfimages -j =="
for pdf in text-eng.pdf text-jpn.pdf; do
  qpdf --check "$pdf" > /dev/null && echo "$pdf: qpdf --check finds no error"
  rm -rf img && mkdir img && pdfimages -j "$pdf" img/p
  i=0; same=0; total=0
  for f in $(python3 -c "import sys; print(' '.join(sys.argv[1:]))" made/$( [[ $pdf == *eng* ]] && echo en || echo ja)?.jpg); do
    total=$((total + 1)); cmp -s "$f" "$(printf 'img/p-%03d.jpg' $i)" && same=$((same + 1)); i=$((i + 1))
  done
  echo "$pdf: $same of $total JPEG pages come back byte for byte as the run wrote them"
done

# --- real phone photos: the text layer beside the tesseract command --------
if [ -d "$docphotos" ]; then
  mkdir -p doc
  ls "$docphotos"/*.jpg | head -${DOCPHOTOS:-10} > doc/list
  "$cli" $(cat doc/list) -o doc --subject auto --model perspective --aspect estimated --if-none full \
    --long-side 2400 --pdf doc.pdf --ocr eng --force
  echo; echo "== docphotos: text layer against the tesseract command on the same page =="
  echo "(the text layer as pdftotext -raw gives it, in the engine's reading order, against the command's"
  echo " text: CER taking the command's text as the reference, %; words of each)"
  n=1
  for f in $(cat doc/list); do
    name=$(basename "$f" .jpg)
    pdftotext -raw -f $n -l $n doc.pdf "doc/$name.layer.txt"
    OMP_THREAD_LIMIT=1 tesseract "doc/$name.jpg" "doc/$name.tess" -l eng --dpi 300 2>/dev/null
    printf '%-26s %7s %6s words %6s words\n' "$name" "$(cer "doc/$name.tess.txt" "doc/$name.layer.txt")" \
      "$(wc -w < "doc/$name.layer.txt")" "$(wc -w < "doc/$name.tess.txt")"
    n=$((n + 1))
  done
else
  echo "($docphotos is absent: the real-photo comparison is skipped)"
fi

# --- speed ----------------------------------------------------------------
echo; echo "== speed =="
# The outputs of a finished (for example sharded) run, joined by a run with
# --resume: every output exists, so only the PDF is assembled.
src=(made/en?.jpg); [ -d doc ] && src+=(doc/*.jpg)
mkdir -p hundred
: > hundred.jsonl
for i in $(seq 1 100); do
  f=${src[$(( (i - 1) % ${#src[@]} ))]}
  out=hundred/$(printf 'page%03d' $i).jpg
  cp "$f" "$out"
  echo "{\"input\": \"photos/$(printf 'page%03d' $i).jpg\", \"output\": \"$out\"}" >> hundred.jsonl
done
wall() { local s=$(date +%s.%N); "$@" > /dev/null 2>&1; python3 -c "print(f'{$(date +%s.%N) - $s:.3f}')"; }
q=(); m=()
for r in 1 2 3 4 5; do
  rm -f h-q.pdf h-i.pdf
  q+=("$(wall "$cli" --manifest hundred.jsonl --resume --pdf h-q.pdf)")
  m+=("$(wall img2pdf hundred/*.jpg -o h-i.pdf)")
done
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
qm=$(median "${q[@]}"); im=$(median "${m[@]}")
echo "100-page PDF from made JPEGs, median of 5 alternating runs: quadrata-cli $qm s, img2pdf $im s," \
  "ratio $(python3 -c "print(f'{$qm / $im:.2f}')")"
qpdf --check h-q.pdf > /dev/null && echo "h-q.pdf: qpdf --check finds no error"
rm -rf img && mkdir img && pdfimages -j h-q.pdf img/p
same=0; for i in $(seq 1 100); do cmp -s "hundred/$(printf 'page%03d' $i).jpg" "$(printf 'img/p-%03d.jpg' $((i - 1)))" && same=$((same + 1)); done
echo "h-q.pdf: $same of 100 JPEG pages come back byte for byte from pdfimages -j"

ocrpages=(made/en?.jpg)
mkdir -p one && for f in "${ocrpages[@]}"; do cp "$f" one/; done
for f in one/*.jpg; do echo "{\"input\": \"photos/$(basename "$f")\", \"output\": \"$f\"}"; done > one.jsonl
cpu() { /usr/bin/time -f %U "$@" 2>&1 > /dev/null | tail -1; }
a=(); b=()
for r in 1 2 3; do
  rm -f one.pdf
  a+=("$(cpu taskset -c 0 "$cli" --manifest one.jsonl --resume --jobs 1 --pdf one.pdf --ocr eng)")
  t=0
  for f in "${ocrpages[@]}"; do
    t=$(python3 -c "print($t + $(cpu env OMP_THREAD_LIMIT=1 taskset -c 0 tesseract "$f" - -l eng --dpi 300))")
  done
  b+=("$t")
done
am=$(printf '%s\n' "${a[@]}" | sort -n | sed -n 2p); bm=$(printf '%s\n' "${b[@]}" | sort -n | sed -n 2p)
echo "OCR of ${#ocrpages[@]} pages on one core (CPU s, median of 3): quadrata-cli (decode, OCR, PDF) $am," \
  "tesseract command $bm, ratio $(python3 -c "print(f'{$am / $bm:.2f}')")"
