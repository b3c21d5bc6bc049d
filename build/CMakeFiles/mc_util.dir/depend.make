# Empty dependencies file for mc_util.
# This may be replaced when dependencies are built.
