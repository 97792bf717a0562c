# tawn: disable
def copy_one(a, b):
    total = a + b
    return total
# tawn: enable

x = 1; y = 2 \
    + 3
s = b'\x00' rb"raw\d"; t = r"raw\d" u'uni' """multi
line"""
print(f'{x=}', f"{'nested' + f'{y}'}", sep='')
