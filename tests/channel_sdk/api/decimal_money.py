"""The payment centre's money arithmetic done by Python's decimal module, so that the SDK's own
decimal type is checked against code that shares nothing with it.

  decimal_money.py CASES   CASES is a JSON list of [a, b, op]; prints a JSON list with, per case,
                           the result text or null (a text that is not a number, another op)

A result is a - b or a * b, exact, rounded toward negative infinity to 0.01 and normalised, in
plain notation; zero is "0" (the SDK's type has no negative zero).
"""
import decimal
import json
import sys

CONTEXT = decimal.Context(prec=20000, rounding=decimal.ROUND_FLOOR, Emax=decimal.MAX_EMAX,
                          Emin=decimal.MIN_EMIN, traps=[decimal.InvalidOperation])
CENT = decimal.Decimal("0.01")


def number(text):
    # Python also reads blanks, underscores, "Infinity" and "NaN"; the cases never hold those.
    try:
        return CONTEXT.create_decimal(text)
    except decimal.InvalidOperation:
        return None


def result(a, b, op):
    x, y = number(a), number(b)
    if x is None or y is None or op not in ("-", "*"):
        return None
    exact = CONTEXT.subtract(x, y) if op == "-" else CONTEXT.multiply(x, y)
    floored = exact.quantize(CENT, rounding=decimal.ROUND_FLOOR, context=CONTEXT)
    text = format(CONTEXT.normalize(floored), "f")
    return "0" if text in ("0", "-0") else text


def main():
    cases = json.load(open(sys.argv[1], encoding="utf-8"))
    print(json.dumps([result(a, b, op) for a, b, op in cases]))


main()
