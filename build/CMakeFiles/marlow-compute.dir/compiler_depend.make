# Empty compiler generated dependencies file for marlow-compute.
# This may be replaced when dependencies are built.
