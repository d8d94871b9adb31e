"""A short tour of what marrowquill can do so far."""
import marrowquill

print(f"marrowquill {marrowquill.__version__}")

# Enum members are singletons valued by their position.
op = marrowquill.BinaryOp.GreaterThanOrEqual
print(f"{op!r} has the value {int(op)}")
print(f"{marrowquill.ApprovalState.Approved} == 1: {marrowquill.ApprovalState.Approved == 1}")
print("severities:", ", ".join(str(s) for s in (marrowquill.Severity.Error, marrowquill.Severity.Warning,
                                               marrowquill.Severity.Info)))
