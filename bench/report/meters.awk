# What a user would otherwise run over the archive files: per meter the largest reading before the
# period and the largest one up to its last day.
#   awk -v from=YYYY-MM-DD -v to=YYYY-MM-DD -f meters.awk FILES...
# Prints "meter unit prev current" per meter.
BEGIN { FS = ";" }
FNR == 1 {
  k = 0; col = 0
  n = split(FILENAME, path, "/"); m = path[n]; sub(/_.*/, "", m)
}
k == 0 {
  for (i = 1; i < NF; i++) {
    if ($i ~ /^(Energy|Volume) \([^ ]+ .+\)$/) {
      inner = $i; sub(/^[A-Za-z]+ \(/, "", inner); sub(/\)$/, "", inner)
      k = inner; sub(/ .*/, "", k); k += 0
      u = inner; sub(/^[^ ]+ /, "", u)
      col = i; unit[m] = u
      if (!(m in prev)) { prev[m] = 0; cur[m] = 0 }
      break
    }
  }
  next
}
{
  d = substr($1, 1, 10); v = k * $col
  if (d < from && v > prev[m]) prev[m] = v
  if (d <= to && v > cur[m]) cur[m] = v
}
END { for (m in unit) printf "%s %s %.6f %.6f\n", m, unit[m], prev[m], cur[m] }
