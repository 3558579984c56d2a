def run():
    s = ""
    for i in range(1, 200001):
        t = str(i)
        s += t + ";"
    n = 0
    for ch in s:
        if ch == ";":
            n += 1
    return "%d %d %s" % (n, len(s), s[99:104])
