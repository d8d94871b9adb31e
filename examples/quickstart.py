"""A short tour of what marrowquill can do so far."""
import marrowquill

print(f"marrowquill {marrowquill.__version__}")
