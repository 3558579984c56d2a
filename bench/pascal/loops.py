def run():
    s = 0
    for i in range(1, 3000001):
        if i % 3 == 0 or i & 1 == 0:
            s = (s + i * 7) % 1000003
        else:
            s = s - 1
    return str(s)
