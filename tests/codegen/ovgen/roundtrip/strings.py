# Texts that orvel's literals cannot hold whole: backslashes before letters
# that its escapes read, carriage returns, control characters, backticks,
# quotes of both kinds; formatted strings with conversions and formats.
samples = [
    'a\\nb', 'x\ry', '\x00\x01\x1f\x7f', 'c:\\dir\\', 'tick `a` tock',
    'both \' and "', "it's", 'tab\tnew\nline', '\\(x\\)', '\\', '\\\\n',
    'percent 100% of `x`', 'é\u200b\U0001F600', '\\"quoted\\"', '',
]
for s in samples:
    print(repr(s), len(s))
name = "orvel"
width = 3.14159
print(f"{name!r} {name:>8} {width:.2f} {width!s} {name!a} {42:05d}")
print(f"{'nested'} {name}{name}", f"", f"{width}")
print("%s has %d chars" % (name, len(name)))
print(b"", b"ab", b"\x00\xff\\", bytes(range(5)), len(b"\xff\xfe"))
print('''Multi
line''')
