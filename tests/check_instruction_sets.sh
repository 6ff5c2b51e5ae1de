#!/usr/bin/env bash
# Each object of the filter may hold instructions of its own library's instruction set and
# below, nothing above: the baseline objects must run on any processor the filter supports,
# the SSE2 forms on one with SSE2, and so on.
#
#   check_instruction_sets.sh LEVEL=OBJ:OBJ:... ...   (LEVEL: baseline, sse2, sse3, avx2, avx512)
#
# Every library above the baseline must also show an instruction of its own set, so that a scan
# that recognises nothing cannot pass. No object may hold a fused multiply-add: it rounds once
# where the filter's arithmetic rounds the product and the sum.
set -euo pipefail
command -v objdump >/dev/null || { echo "objdump is not installed: skipped"; exit 0; }

level_of() {
  case $1 in
    baseline|sse2) echo 1 ;;
    sse3) echo 2 ;;
    ssse3) echo 3 ;;
    sse4) echo 4 ;;
    avx) echo 5 ;;
    avx2) echo 6 ;;
    avx512) echo 7 ;;
    *) echo "check_instruction_sets: unknown level $1" >&2; exit 2 ;;
  esac
}

status=0
for entry in "$@"; do
  library=${entry%%=*}
  allowed=$(level_of "$library")
  IFS=: read -r -a objects <<< "${entry#*=}"
  own=0
  for object in "${objects[@]}"; do
    [ -n "$object" ] || continue
    # One line per instruction: the level of its instruction set (1 for SSE2 and below), then
    # the instruction.
    report=$(objdump -d --no-show-raw-insn "$object" | awk -F'\t' '
      BEGIN {
        split("addsubps addsubpd haddps haddpd hsubps hsubpd lddqu movddup movshdup movsldup fisttp fisttps fisttpl fisttpll monitor mwait", a, " ")
        for (i in a) level[a[i]] = 2
        split("pshufb phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw pmulhrsw psignb psignw psignd pabsb pabsw pabsd palignr", a, " ")
        for (i in a) level[a[i]] = 3
        split("blendps blendpd blendvps blendvpd pblendw pblendvb dpps dppd insertps extractps pinsrb pinsrd pinsrq pextrb pextrd pextrq pmovsxbw pmovsxbd pmovsxbq pmovsxwd pmovsxwq pmovsxdq pmovzxbw pmovzxbd pmovzxbq pmovzxwd pmovzxwq pmovzxdq pmuldq pmulld pminsb pminsd pminuw pminud pmaxsb pmaxsd pmaxuw pmaxud roundps roundpd roundss roundsd ptest pcmpeqq packusdw movntdqa mpsadbw phminposuw pcmpgtq pcmpestri pcmpestrm pcmpistri pcmpistrm crc32", a, " ")
        for (i in a) level[a[i]] = 4
      }
      NF >= 2 && $1 ~ /:$/ {
        split($NF, w, " "); m = w[1]
        if (m ~ /^vf(n?m(add|sub)|maddsub|msubadd)/) print 99, $NF
        else if (m in level) print level[m], $NF
        else if (m ~ /^k(mov|and|or|xor|xnor|not|test|shift|add|unpck)/) print 7, $NF
        else if (m ~ /^v/ && m != "verr" && m != "verw")
          print ($NF ~ /%zmm|%k[0-7]|%[xy]mm(1[6-9]|2[0-9]|3[01])/ ? 7 : $NF ~ /%ymm/ ? 6 : 5), $NF
      }')
    while read -r insn_level insn; do
      [ -n "$insn_level" ] || continue
      if [ "$insn_level" -eq 99 ]; then
        echo "$(basename "$object") ($library): fused multiply-add $insn"
        status=1
      elif [ "$insn_level" -gt "$allowed" ]; then
        echo "$(basename "$object") ($library): $insn"
        status=1
      elif [ "$insn_level" -eq "$allowed" ]; then
        own=1
      fi
    done <<< "$report"
  done
  if [ "$allowed" -gt 1 ] && [ "$own" -eq 0 ]; then
    echo "no $library instruction recognised in the $library library"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "every object keeps to its library's instruction set"
exit "$status"
